/*
 * Tests multipart uploads at three levels: the completion document and the part buffer alone,
 * single requests against a scripted server, and whole uploads through PutObject against an
 * in-process transport. In the whole uploads a reader supplies predictable bytes, the client cuts
 * them into parts, and the transport keeps sizes, digests and an ordered event log that the
 * assertions read afterwards. Parallel parts reach the transport on several threads, so one mutex
 * guards that record, and the per-part hook runs with it held. Tests that loop over cases call
 * SetUp again for a fresh transport and client, so hooks, flags and signer overrides have to be
 * set after that call.
 */
#include "s3client/multipart.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "s3client/local_file.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/put_object.h"
#include "s3client/scripted_client_test.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using namespace testing;
namespace fs = std::filesystem;

// Kept in 64 bits so that size products are too: 9103 parts of 576 * MiB come to over five
// trillion bytes, far beyond an int.
constexpr int64_t MiB = 1 << 20;
// Upper bound for WaitLocked. It runs out only when the awaited event never comes, and turns a
// hang into a failed expectation.
constexpr auto kGuard = std::chrono::seconds(60);

// `n` bytes of a fixed pattern; seekable only when asked to be.
class patternReader : public io::Reader {
 public:
  explicit patternReader(int64_t n) : n_(n) {}
  io::ReadResult Read(char* buf, size_t len) override {
    // The end is reported by a call of its own, never together with data; a reader of 0 bytes
    // answers it at once.
    if (pos_ >= n_) return {0, Eof()};
    size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), n_ - pos_));
    // Each byte depends only on its position: 0, 7, 14 and so on, with position 36 giving 252 %
    // 251 = 1. The pattern repeats every 251 bytes, an odd length, so data shifted by a power of
    // two does not line up with itself and its digest differs.
    for (size_t i = 0; i < k; ++i) buf[i] = static_cast<char>((pos_ + static_cast<int64_t>(i)) * 7 % 251);
    pos_ += static_cast<int64_t>(k);
    return {k, Error()};
  }
  // The digest an upload of the first `n` bytes must have. It is computed through a fresh reader
  // in pieces of 1 MiB, so large sizes need no buffer of their own; the last pass hashes zero
  // bytes and then stops on the end.
  static std::string Sha(int64_t n) {
    patternReader r(n);
    auto h = digest::NewSha256();
    std::string buf(1 << 20, '\0');
    for (;;) {
      io::ReadResult got = r.Read(buf.data(), buf.size());
      h->Write(std::string_view(buf.data(), got.n));
      if (got.err) break;
    }
    return digest::Hex(h->Sum());
  }

 protected:
  int64_t n_;
  // Offset of the next byte to hand out. It is protected, not private, because the seekable
  // subclass moves it.
  int64_t pos_ = 0;
};

// A stream of `n` bytes that only claims them: Read reports bytes it never
// writes, so terabytes pass in moments (for a transport that reads no body).
class claimingReader final : public io::Reader {
 public:
  explicit claimingReader(int64_t n) : left_(n) {}
  // The buffer stays untouched, so its content means nothing to whoever reads it. Only the count
  // matters, which is why the transport must run with readBodies off when this stream is used.
  io::ReadResult Read(char*, size_t len) override {
    if (left_ == 0) return {0, Eof()};
    size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), left_));
    left_ -= static_cast<int64_t>(k);
    return {k, Error()};
  }
  // Bytes not yet claimed; 0 proves that the client took the stream to its very last byte.
  int64_t left() const { return left_; }

 private:
  int64_t left_;
};

// The same pattern behind io::Seeker, which makes the stream one that can be rewound after a
// refused part.
class seekablePatternReader final : public patternReader, public io::Seeker {
 public:
  using patternReader::patternReader;
  Result<int64_t> Seek(int64_t offset, io::Whence whence) override {
    // The base is the start, the current position or the length, and the offset is added to it: -3
    // from the end of 10 bytes gives 7. A position at or past the end reads as the end.
    pos_ = (whence == io::Whence::kStart ? 0 : whence == io::Whence::kCurrent ? pos_ : n_) + offset;
    return pos_;
  }
};

// What is kept of one part body. `first` and `last` stay 0 for an empty body, and `sha` stays
// empty when bodies are not read.
struct PartSeen {
  int64_t size = 0;
  std::string sha;
  char first = 0, last = 0;
};

// An S3 server in process for the multipart protocol: it answers the
// initiation, reads every part (recording its size, digest and end bytes),
// answers the completion and the abort, and lets a test hold or fail parts.
class PartTransport final : public RoundTripper {
 public:
  // The outcome of one request. Status 200 accepts it; any other status is sent as an error
  // document built from `code` and `message`.
  struct Answer {
    int status = 200;
    std::string code, message;
  };
  // False: part bodies are taken at their declared length without being read
  // (for streams of terabytes that only claim their bytes).
  bool readBodies = true;
  // Called when a part's body has been read; may wait (on `lock`) and decide the answer.
  std::function<Answer(int part, const context::Context& ctx, std::unique_lock<std::mutex>& lock)> onPart;
  // Accepts by default. Another status refuses the upload before an identifier exists, so no part
  // has been read from the stream by then.
  Answer initiateAnswer;

  // Requests are told apart by method and query: POST with "uploads" initiates, PUT carries data,
  // POST with "uploadId" completes, DELETE aborts. The lock is held throughout except while a body
  // is being read.
  Result<http::Response> RoundTrip(const context::Context& ctx, const http::Request& req, WireTrace*) override {
    http::Values q = req.url.Query();
    std::unique_lock<std::mutex> lock(mu_);
    if (req.method == "POST" && q.count("uploads")) {
      events_.push_back("initiate");
      if (initiateAnswer.status != 200) return Refusal(initiateAnswer);
      return Xml("<InitiateMultipartUploadResult><Bucket>varlods1</Bucket><Key>k</Key><UploadId>up-1</UploadId>"
                 "</InitiateMultipartUploadResult>");
    }
    if (req.method == "PUT") {
      // A PUT without a part number is the single-PUT route. It is filed under 0, which no real
      // part uses, and does not reach onPart.
      int part = q.count("partNumber") ? std::stoi(q["partNumber"][0]) : 0;
      // Raised before the lock is released, so an abort arriving during the body read counts this
      // part as still in flight.
      ++inFlight_;
      events_.push_back("part " + std::to_string(part) + " begins");
      // Bodies are read without the lock; otherwise parallel parts would run one after another,
      // and the abort could not be logged while a body is slow.
      lock.unlock();
      Result<PartSeen> seen = readBodies ? ReadBody(req) : Result<PartSeen>(PartSeen{req.content_length, "", 0, 0});
      lock.lock();
      Answer a;
      // The hook is skipped when the body failed. It is called with the lock held, and a wait on
      // `lock` gives it up meanwhile, so a held part does not stop the others from ending.
      if (seen.ok() && onPart && part > 0) a = onPart(part, ctx, lock);
      --inFlight_;
      // Logged only after the hook has returned. A part held in its hook therefore does not count
      // itself among the ended ones.
      events_.push_back("part " + std::to_string(part) + " ends");
      changed_.notify_all();
      // A body that broke off leaves before the record is written, so parts_ holds only bodies
      // received at their full length. The begin and end events are logged either way.
      if (!seen.ok()) return seen.error();
      parts_[part] = *seen;
      // Looked at after the hook, so a cancellation made inside it or during its wait fails this
      // request as a cancelled transport would, although the body has already been recorded.
      if (ctx.Done()) return Error::From(URLError("Put", req.url.String(), TransportErrorKind::kCanceled, ctx.Err()));
      if (a.status != 200) return Refusal(a);
      http::Response r = Xml("");
      // Quoted, as the header requires. The client is expected to name the part in the completion
      // as etag-1, without the quotes.
      r.header.Set("ETag", "\"etag-" + std::to_string(part) + "\"");
      return r;
    }
    if (req.method == "POST" && q.count("uploadId")) {
      events_.push_back("complete");
      if (req.body) {
        Result<std::string> b = io::ReadAll(*req.body);
        // Kept as received, so tests can compare the completion document byte for byte.
        if (b.ok()) completion_ = *b;
      }
      return Xml("<CompleteMultipartUploadResult><Bucket>varlods1</Bucket><Key>k</Key><ETag>\"all\"</ETag>"
                 "</CompleteMultipartUploadResult>");
    }
    if (req.method == "DELETE") {
      // Freezes two facts at the moment of the abort: how many parts were still open, and whether
      // the abort's own context was already done. A well-ordered cleanup reads exactly "abort with
      // 0 in flight".
      events_.push_back("abort with " + std::to_string(inFlight_) + " in flight" + (ctx.Done() ? " (done)" : ""));
      abortUser_ = req.header.Get("X-Varlo-User");
      // Wakes hooks that hold their part until an abort is seen.
      changed_.notify_all();
      http::Response r;
      r.status_code = 204;
      r.body = std::make_shared<io::BytesReader>(std::string());
      return r;
    }
    return Error::New("unexpected request " + req.method);
  }

  // Waits until `pred` holds (guarded); callers hold `lock`.
  template <class P>
  bool WaitLocked(std::unique_lock<std::mutex>& lock, P pred) {
    // The predicate runs with the lock held, so it may use the Locked helpers but not the public
    // getters, which would lock the same mutex again. False means the guard ran out first.
    return changed_.wait_for(lock, kGuard, pred);
  }
  // The caller must hold the mutex. rfind at position 0 is a prefix test, so the counts behind the
  // word do not matter.
  bool AbortSeenLocked() const {
    for (const std::string& e : events_) {
      if (e.rfind("abort", 0) == 0) return true;
    }
    return false;
  }
  int PartsEndedLocked() const {
    int n = 0;
    // The comparison adds 1 for each matching entry and 0 for the rest.
    for (const std::string& e : events_) n += e.find(" ends") != std::string::npos;
    return n;
  }
  std::condition_variable& changed() { return changed_; }

  // The getters hand out copies taken under the lock. A test may index the copied map with a
  // missing part number, which inserts an empty entry there, without changing the transport's
  // record.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> l(mu_);
    return events_;
  }
  std::map<int, PartSeen> parts() {
    std::lock_guard<std::mutex> l(mu_);
    return parts_;
  }
  std::string completion() {
    std::lock_guard<std::mutex> l(mu_);
    return completion_;
  }
  std::string abortUser() {
    std::lock_guard<std::mutex> l(mu_);
    return abortUser_;
  }

 private:
  static http::Response Xml(std::string body) {
    http::Response r;
    r.status_code = 200;
    r.header.Set("Content-Type", "application/xml");
    r.body = std::make_shared<io::BytesReader>(std::move(body));
    return r;
  }
  static http::Response Refusal(const Answer& a) {
    http::Response r;
    r.status_code = a.status;
    r.header.Set("Content-Type", "application/xml");
    r.body = std::make_shared<io::BytesReader>("<Error><Code>" + a.code + "</Code><Message>" + a.message +
                                               "</Message></Error>");
    return r;
  }
  static Result<PartSeen> ReadBody(const http::Request& req) {
    PartSeen s;
    auto h = digest::NewSha256();
    // Without a body the loop is skipped, leaving size 0 and the digest of no bytes.
    if (req.body != nullptr && req.content_length != 0) {
      std::string buf(256 * 1024, '\0');
      for (;;) {
        io::ReadResult got = req.body->Read(buf.data(), buf.size());
        if (got.n > 0) {
          // The size is still 0 only at the first piece that carries data, so this picks up the
          // body's first byte; `last` is overwritten by each later piece.
          if (s.size == 0) s.first = buf[0];
          s.last = buf[got.n - 1];
          h->Write(std::string_view(buf.data(), got.n));
          s.size += static_cast<int64_t>(got.n);
        }
        // Checked after the bytes are counted, because a reader may return its last bytes together
        // with the end.
        if (IsEof(got.err)) break;
        if (got.err) return got.err;
      }
    }
    s.sha = digest::Hex(h->Sum());
    // A declared length that the body does not match is an error, as on a real connection. A
    // negative length means none was declared, so there is nothing to compare.
    if (req.content_length >= 0 && s.size != req.content_length) return io::ErrUnexpectedEof();
    return s;
  }

  // Guards the fields below. readBodies, onPart and initiateAnswer lie outside it for their
  // setters, so tests set them before the upload starts.
  std::mutex mu_;
  std::condition_variable changed_;
  int inFlight_ = 0;
  std::vector<std::string> events_;
  // Keyed by part number, 0 for a single PUT. A part sent again replaces its earlier entry.
  std::map<int, PartSeen> parts_;
  std::string completion_;
  std::string abortUser_;
};

// The document a correct upload must send: parts in ascending order from 1, the namespace repeated
// on each Part, and the tags PartTransport gives out, without quotes. For 0 parts only the empty
// root remains.
std::string ExpectedCompletion(int parts) {
  const std::string ns = "http://s3.amazonaws.com/doc/2006-03-01/";
  std::string s = "<CompleteMultipartUpload xmlns=\"" + ns + "\">";
  for (int k = 1; k <= parts; ++k) {
    s += "<Part xmlns=\"" + ns + "\"><PartNumber>" + std::to_string(k) + "</PartNumber><ETag>etag-" +
         std::to_string(k) + "</ETag></Part>";
  }
  return s + "</CompleteMultipartUpload>";
}

// A sparse local file of `size` bytes with marks at two offsets.
class SparseFile {
 public:
  SparseFile(int64_t size, std::vector<std::pair<int64_t, char>> marks) {
    // The process id separates test processes running at once, and the counter separates the files
    // of one process.
    path_ = fs::temp_directory_path() / ("dorvu-mp-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    // Sets the length without writing data. The gap reads as zeros, so a file of several parts
    // costs little time or disk space.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    for (auto [off, c] : marks) EXPECT_EQ(::pwrite(fd, &c, 1, off), 1);
    ::close(fd);
  }
  ~SparseFile() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove(path_, ec);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
  static inline int count_ = 0;
};

TEST(MultipartDocumentTest, CompletionBodyByteForByte) {
  // The parts are deliberately out of order. Marshalling must keep the order given, 2 before 1,
  // and escape the ampersand and quotes; sorting is a separate step that the upload routes run
  // before completing.
  completeMultipartUpload c{{{2, "b&\"c\""}, {1, "a"}}};
  EXPECT_EQ(marshalCompleteMultipartUpload(c),
            "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Part xmlns=\"http://s3."
            "amazonaws.com/doc/2006-03-01/\"><PartNumber>2</PartNumber><ETag>b&amp;&#34;c&#34;</ETag></Part><Part "
            "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><PartNumber>1</PartNumber><ETag>a</ETag></Part>"
            "</CompleteMultipartUpload>");
  sortCompletedParts(c.Parts);
  EXPECT_EQ(c.Parts[0].PartNumber, 1);
  EXPECT_EQ(marshalCompleteMultipartUpload(completeMultipartUpload{}),
            "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"></CompleteMultipartUpload>");
}

TEST(MultipartDocumentTest, PartBufferGrowsAsDataArrives) {
  partBuffer buf(576 * MiB);
  patternReader small(MiB + 3);
  ASSERT_FALSE(buf.Fill(small));
  EXPECT_EQ(buf.size(), MiB + 3);
  EXPECT_FALSE(buf.full());
  // The part may hold 576 MiB, but just over 1 MiB has arrived, so no more than 2 MiB may be
  // reserved. Reserving the whole part up front would make every small stream of unknown length
  // expensive.
  EXPECT_LE(buf.allocated(), static_cast<size_t>(2 * MiB));
  partBuffer capped(3 * MiB);
  patternReader big(10 * MiB);
  ASSERT_FALSE(capped.Fill(big));
  EXPECT_TRUE(capped.full());
  EXPECT_EQ(capped.allocated(), static_cast<size_t>(3 * MiB));
  // The second Fill goes on in the same 10 MiB stream and takes the next 3 MiB. The size is 3 MiB
  // again, not 6, because each Fill begins a new part.
  ASSERT_FALSE(capped.Fill(big));
  EXPECT_EQ(capped.size(), 3 * MiB);
  EXPECT_EQ(capped.allocated(), static_cast<size_t>(3 * MiB));  // the next part reuses the blocks
}

// The part's bytes read back through the body reader across block edges, and
// again after a rewind (a retried part), equal what the stream held.
TEST(MultipartDocumentTest, PartBodyReadsEveryBlockInOrderAndRewinds) {
  // Two whole blocks and 12345 bytes more, so that the third block is only partly filled.
  std::string stream(2 * partBuffer::blockSize + 12345, '\0');
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>(i * 131 % 251);
  partBuffer buf(10 * MiB);
  io::BytesReader source(stream);
  ASSERT_FALSE(buf.Fill(source));
  ASSERT_EQ(buf.blocks().size(), 3u);
  viewReader body(buf.blocks());
  for (size_t chunk : {size_t{1000}, size_t{3 * MiB}}) {  // reads smaller and larger than a block
    std::string got;
    std::string piece(chunk, '\0');
    for (;;) {
      io::ReadResult r = body.Read(piece.data(), piece.size());
      got.append(piece.data(), r.n);
      if (r.err) {
        EXPECT_TRUE(IsEof(r.err));
        break;
      }
    }
    EXPECT_TRUE(got == stream) << "read in pieces of " << chunk;
    ASSERT_TRUE(body.Seek(0, io::Whence::kStart).ok());
  }
  // Starts on the last byte of the first block, so a read of two bytes has to cross into the
  // second block and still return both in one call.
  ASSERT_TRUE(body.Seek(static_cast<int64_t>(partBuffer::blockSize) - 1, io::Whence::kStart).ok());
  char two[2];
  io::ReadResult r = body.Read(two, 2);
  ASSERT_EQ(r.n, 2u);
  EXPECT_EQ(std::string_view(two, 2), std::string_view(stream).substr(partBuffer::blockSize - 1, 2));
}

class MultipartWireTest : public ScriptedClientTest {};

// Drives the three steps by hand, each answer queued before its call, and inspects the recorded
// requests together at the end.
TEST_F(MultipartWireTest, InitiatePartAndCompleteOnTheWire) {
  ScriptedAnswer init;
  init.body = "<InitiateMultipartUploadResult><Bucket>varlods1</Bucket><Key>o</Key><UploadId>abc</UploadId>"
              "</InitiateMultipartUploadResult>";
  server_->Push(init);
  PutObjectOptions opts;
  opts.ContentType = "text/plain";
  Result<std::string> id = client_->newUploadID(context::Background(), kBucket, "o", opts);
  ASSERT_TRUE(id.ok()) << id.error().Message();
  EXPECT_EQ(*id, "abc");

  ScriptedAnswer part;
  part.headers = {{"ETag", "\"p1\""}};
  server_->Push(part);
  Result<ObjectPart> p = client_->uploadPart(context::Background(), kBucket, "o", "abc",
                                             std::make_shared<io::BytesReader>("hello"), 1, "", "", 5, nullptr);
  ASSERT_TRUE(p.ok()) << p.error().Message();
  // The part's tag comes back without its quotes, while the completion's tag further down keeps
  // them.
  EXPECT_EQ(p->ETag, "p1");
  EXPECT_EQ(p->Size, 5);

  ScriptedAnswer done;
  done.body = "<CompleteMultipartUploadResult><Bucket>varlods1</Bucket><Key>o</Key><ETag>\"x\"</ETag>"
              "</CompleteMultipartUploadResult>";
  server_->Push(done);
  completeMultipartUpload c{{{1, "p1"}, {2, "p2"}}};
  Result<completeMultipartUploadResult> r = client_->completeMultipartUpload(context::Background(), kBucket, "o",
                                                                            "abc", c);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->ETag, "\"x\"");

  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/varlods1/o?uploads=");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "text/plain");
  EXPECT_TRUE(reqs[0].body.empty());
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_EQ(reqs[1].target, "/varlods1/o?partNumber=1&uploadId=abc");
  // The body may arrive in an encoded framing; the decoded form is compared when there is one, the
  // raw body otherwise.
  EXPECT_EQ(reqs[1].decoded_body.empty() ? reqs[1].body : reqs[1].decoded_body, "hello");
  EXPECT_EQ(reqs[2].method, "POST");
  EXPECT_EQ(reqs[2].target, "/varlods1/o?uploadId=abc");
  EXPECT_EQ(reqs[2].body, marshalCompleteMultipartUpload(c));  // the body byte for byte, in the order given
  EXPECT_EQ(reqs[2].Header("X-Amz-Content-Sha256"), sum256Hex(reqs[2].body));
}

// S3 can report a failed completion in the body of a successful HTTP answer. The client therefore
// has to recognise the Error document itself, or a missing object would be taken for a stored one.
TEST_F(MultipartWireTest, ACompletionAnsweredWithAnErrorDocumentIsThatError) {
  ScriptedAnswer bad;
  bad.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>InvalidPart</Code><Message>One or more of the "
             "specified parts could not be found.</Message><RequestId>r1</RequestId></Error>";
  server_->Push(bad);
  Result<completeMultipartUploadResult> r =
      client_->completeMultipartUpload(context::Background(), kBucket, "o", "abc", completeMultipartUpload{});
  ASSERT_FALSE(r.ok());
  ErrorResponse e = ToErrorResponse(r.error());
  EXPECT_EQ(e.Code, "InvalidPart");
  EXPECT_EQ(e.Message, "One or more of the specified parts could not be found.");
  EXPECT_EQ(e.RequestID, "r1");
  EXPECT_EQ(e.StatusCode, 0);
}

// Each case breaks one rule: one byte over 5 GiB, a negative size, part number 0, an empty upload
// identifier. The empty request list at the end proves that the checks run before anything is
// sent.
TEST_F(MultipartWireTest, PartArgumentChecks) {
  struct Case {
    int64_t size;
    int part;
    const char* id;
    const char* code;
    const char* message;
  } cases[] = {
      {(5LL << 30) + 1, 1, "u", "EntityTooLarge", ""},
      {-1, 1, "u", "EntityTooSmall", ""},
      {1, 0, "u", "InvalidArgument", "Part number cannot be negative or equal to zero."},
      {1, 1, "", "InvalidArgument", "UploadID cannot be empty."},
  };
  for (const Case& c : cases) {
    Result<ObjectPart> p = client_->uploadPart(context::Background(), kBucket, "o", c.id,
                                               std::make_shared<io::BytesReader>("x"), c.part, "", "", c.size, nullptr);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(ToErrorResponse(p.error()).Code, c.code);
    // An empty message in the table means that only the code is compared.
    if (*c.message) {
      EXPECT_EQ(ToErrorResponse(p.error()).Message, c.message);
    }
  }
  EXPECT_TRUE(server_->Requests().empty());
}

class MultipartRouteTest : public ::testing::Test {
 protected:
  // Also called by tests in the middle of their body: it replaces both transport and client, which
  // drops recorded parts, hooks and any signer override.
  void SetUp() override {
    transport_ = std::make_shared<PartTransport>();
    client_ = CannedClient(transport_);
    ASSERT_NE(client_, nullptr);
    // Unsigned, so that part bodies reach the transport as they are.
    client_->setOverrideSignerType(credentials::SignatureAnonymous);
  }
  std::shared_ptr<PartTransport> transport_;
  std::shared_ptr<Client> client_;
};

TEST_F(MultipartRouteTest, ParallelPartsFromTheFilesOffsetCompleteInOrder) {
  const int64_t size = 4 * minPartSize + 1;  // 5 parts
  // 'A' and 'Z' mark the first and last byte to be uploaded, and 'x' sits just before the range.
  // Reading from offset 9 would show 'x' as the first byte, reading from 0 would show a zero.
  SparseFile f(size + 10, {{10, 'A'}, {10 + size - 1, 'Z'}, {9, 'x'}});
  Result<std::shared_ptr<File>> file = File::Open(f.path());
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Seek(10, io::Whence::kStart).ok());
  // Part 1 finishes last: it waits until every other part has ended.
  transport_->onPart = [&](int part, const context::Context&, std::unique_lock<std::mutex>& lock) {
    // Holding part 1 makes the parts end out of order, while the completion must still list them
    // from 1 to 5.
    if (part == 1) {
      EXPECT_TRUE(transport_->WaitLocked(lock, [&] { return transport_->PartsEndedLocked() == 4; }));
    }
    return PartTransport::Answer{};
  };
  PutObjectOptions opts;
  opts.NumThreads = 5;
  Result<int64_t> n = client_->PutObject(kBucket, "big", *file, size, opts);
  ASSERT_TRUE(n.ok()) << n.error().Message();
  EXPECT_EQ(*n, size);
  auto parts = transport_->parts();
  ASSERT_EQ(parts.size(), 5u);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(parts[k].size, minPartSize) << k;
  EXPECT_EQ(parts[1].first, 'A');  // from the file's offset, not from its start
  EXPECT_EQ(parts[5].size, 1);
  EXPECT_EQ(parts[5].first, 'Z');
  EXPECT_EQ(transport_->completion(), ExpectedCompletion(5));
  auto events = transport_->events();
  EXPECT_EQ(events[events.size() - 2], "part 1 ends");
  EXPECT_EQ(events.back(), "complete");
  EXPECT_EQ(*(*file)->Seek(0, io::Whence::kCurrent), 10);  // the file's own offset stays put
}

TEST_F(MultipartRouteTest, AFailedPartIsAbortedOnlyAfterEveryPartInFlightEnded) {
  const int64_t size = 4 * minPartSize + 1;  // 5 parts, 4 at once
  SparseFile f(size, {});
  Result<std::shared_ptr<File>> file = File::Open(f.path());
  ASSERT_TRUE(file.ok());
  transport_->onPart = [&](int part, const context::Context& ctx, std::unique_lock<std::mutex>& lock) {
    // Part 3 fails at once while the other started parts are held, so the failure is certain to
    // meet parts still in flight.
    if (part == 3) return PartTransport::Answer{400, "InvalidPart", "part three is refused"};
    // The others hold on until the abort arrives or their request is
    // cancelled (the guard only bounds a broken run).
    context::DoneRegistration wake = ctx.OnCancel([&] { transport_->changed().notify_all(); });
    // Cancellation does not notify this condition variable by itself, so the registration above
    // does it. An abort sent too early would also end the wait, but it would be logged with a
    // count above 0 and fail the check on the last event.
    transport_->changed().wait_for(lock, std::chrono::seconds(2),
                                   [&] { return transport_->AbortSeenLocked() || ctx.Done(); });
    return PartTransport::Answer{};
  };
  PutObjectOptions opts;
  context::Context ctx = context::Background().WithMetadata({{"X-Varlo-User", "uploader"}});
  Result<int64_t> n = client_->PutObjectWithContext(ctx, kBucket, "big", *file, size, opts);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(ToErrorResponse(n.error()).Code, "InvalidPart");
  auto events = transport_->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "abort with 0 in flight");
  for (const std::string& e : events) {
    EXPECT_NE(e, "part 5 begins");  // no new part after the failure
    EXPECT_NE(e, "complete");
  }
  EXPECT_EQ(transport_->abortUser(), "uploader");  // the caller's metadata on the cleanup
}

TEST_F(MultipartRouteTest, ACancelledCallerStillRemovesTheUpload) {
  auto [ctx, cancel] = context::Background().WithMetadata({{"X-Varlo-User", "u7"}}).WithCancel();
  transport_->onPart = [&](int, const context::Context&, std::unique_lock<std::mutex>&) {
    // Cancelling from inside the hook fails the first part after the upload was initiated, when
    // there is something to clean up. An abort on the caller's own context would be logged with "
    // (done)".
    cancel();
    return PartTransport::Answer{};
  };
  Result<int64_t> n = client_->PutObjectWithContext(ctx, kBucket, "s", std::make_shared<patternReader>(MiB), -1,
                                                    PutObjectOptions());
  ASSERT_FALSE(n.ok());
  auto events = transport_->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "abort with 0 in flight");  // not "(done)": a context of its own
  EXPECT_EQ(transport_->abortUser(), "u7");
}

// Part 1 is filled completely. Part 2 is declared as 100 bytes but gets only 10, so its body ends
// in an error instead of passing for a complete part.
TEST_F(MultipartRouteTest, AReaderShorterThanDeclaredFailsAndIsAborted) {
  Result<int64_t> n = client_->PutObject(kBucket, "s", std::make_shared<patternReader>(minPartSize + 10),
                                         minPartSize + 100, PutObjectOptions());
  ASSERT_FALSE(n.ok());
  auto events = transport_->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "abort with 0 in flight");
  auto parts = transport_->parts();
  EXPECT_EQ(parts.count(2), 0u);  // the short part was never taken as a part
  for (const std::string& e : events) EXPECT_NE(e, "complete");
}

TEST_F(MultipartRouteTest, StreamedKnownSizeAndUnknownLength) {
  struct Case {
    const char* name;
    int64_t available, declared;
    // The expected size of each part, in order from part 1.
    std::vector<int64_t> parts;
  } cases[] = {
      {"known size, two parts", minPartSize + 5, minPartSize + 5, {minPartSize, 5}},
      {"known size sends only the declared bytes", minPartSize + 50, minPartSize + 5, {minPartSize, 5}},
      {"unknown length", MiB + 3, -1, {MiB + 3}},
      {"empty of unknown length is one empty part", 0, -1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parts and completion would otherwise carry over from the case before.
    SetUp();
    Result<int64_t> n = client_->PutObject(kBucket, "s", std::make_shared<patternReader>(c.available), c.declared,
                                           PutObjectOptions());
    ASSERT_TRUE(n.ok()) << n.error().Message();
    auto parts = transport_->parts();
    ASSERT_EQ(parts.size(), c.parts.size());
    int64_t total = 0;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(parts[static_cast<int>(i) + 1].size, c.parts[i]);
      total += c.parts[i];
    }
    EXPECT_EQ(*n, total);
    EXPECT_EQ(transport_->completion(), ExpectedCompletion(static_cast<int>(c.parts.size())));
  }
}

// Both routes that cut a stream into parts carry at most 9103 parts of
// 576 MiB: a stream one byte longer is refused as too large and aborted,
// never completed as an object missing its tail.
TEST_F(MultipartRouteTest, AStreamLongerThanItsPartsCanCarryIsTooLargeAndAborted) {
  // The first factor is already 64 bits wide, so the product cannot overflow: 9103 * 576 gives
  // 5,243,328 MiB.
  const int64_t carried = int64_t{9103} * 576 * MiB;
  struct Case {
    const char* name;
    credentials::SignatureType signer;
    int64_t available;
    bool fits;
  } cases[] = {
      {"unknown length, one byte too many", credentials::SignatureAnonymous, carried + 1, false},
      {"unknown length, exactly what the parts carry", credentials::SignatureAnonymous, carried, true},
      {"sequential loop of version 2, one byte too many", credentials::SignatureV2, carried + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Set after SetUp, which has just built a new transport. Reading the claimed bodies would mean
    // hashing terabytes of meaningless bytes.
    transport_->readBodies = false;
    client_->setOverrideSignerType(c.signer);
    auto stream = std::make_shared<claimingReader>(c.available);
    Result<int64_t> n = client_->PutObject(kBucket, "huge", stream, -1, PutObjectOptions());
    auto parts = transport_->parts();
    // The byte past the last part is found before that part goes out, so a
    // refused stream sends 9102 parts.
    EXPECT_EQ(parts.size(), c.fits ? 9103u : 9102u);
    // The entry with the highest number. It is a full part in all three cases, since the refused
    // streams stop before part 9103 and the fitting one fills it exactly.
    EXPECT_EQ(parts.rbegin()->second.size, 576 * MiB);
    auto events = transport_->events();
    ASSERT_FALSE(events.empty());
    if (c.fits) {
      ASSERT_TRUE(n.ok()) << n.error().Message();
      EXPECT_EQ(*n, carried);
      EXPECT_EQ(events.back(), "complete");
      continue;
    }
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(ToErrorResponse(n.error()).Code, "EntityTooLarge");
    EXPECT_EQ(events.back(), "abort with 0 in flight");
    for (const std::string& e : events) EXPECT_NE(e, "complete");
    EXPECT_EQ(stream->left(), 0);  // the probe took the byte past the last part
  }
}

TEST_F(MultipartRouteTest, SequentialLoopOfVersion2) {
  // This signer selects the sequential route. On an empty stream it sends no part at all, unlike
  // the unknown-length route above, which sends one empty part.
  client_->setOverrideSignerType(credentials::SignatureV2);
  Result<int64_t> n =
      client_->PutObject(kBucket, "v2", std::make_shared<patternReader>(0), -1, PutObjectOptions());
  ASSERT_TRUE(n.ok()) << n.error().Message();
  EXPECT_EQ(*n, 0);
  EXPECT_TRUE(transport_->parts().empty());  // no part; completed with an empty list
  EXPECT_EQ(transport_->completion(), ExpectedCompletion(0));

  SetUp();
  client_->setOverrideSignerType(credentials::SignatureV2);
  n = client_->PutObject(kBucket, "v2", std::make_shared<patternReader>(minPartSize + 7), minPartSize + 7,
                         PutObjectOptions());
  ASSERT_TRUE(n.ok()) << n.error().Message();
  EXPECT_EQ(*n, minPartSize + 7);
  ASSERT_EQ(transport_->parts().size(), 1u);  // parts of 576 MiB
  EXPECT_EQ(transport_->parts()[1].sha, patternReader::Sha(minPartSize + 7));

  SetUp();
  client_->setOverrideSignerType(credentials::SignatureV2);
  // Ten bytes against a declared minPartSize: the early end must surface as an error and an abort,
  // not as a short object.
  n = client_->PutObject(kBucket, "v2", std::make_shared<patternReader>(10), minPartSize, PutObjectOptions());
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(ToErrorResponse(n.error()).Code, "UnexpectedEOF");
  EXPECT_EQ(transport_->events().back(), "abort with 0 in flight");
}

// The fallback depends on what the refused attempt took from the stream. At initiation nothing was
// read, so even a plain stream can be sent whole. After part 1 its first bytes are gone, and only
// a rewindable stream can start over; otherwise the refusal is returned. A message without "Access
// Denied" is not taken as a refusal of multipart uploads.
TEST_F(MultipartRouteTest, AccessDeniedFallsBackToOnePutOnlyWhenNoBytesAreLost) {
  const std::string deniedMsg = "Access Denied.";
  struct Case {
    const char* name;
    bool atInitiate;  // else at part 1
    bool seekable;
    const char* message;
    bool fallback;
  } cases[] = {
      {"refused at initiation", true, false, "Access Denied.", true},
      {"refused after a part of a plain stream was read", false, false, "Access Denied.", false},
      {"refused after a part of a rewindable stream was read", false, true, "Access Denied.", true},
      {"another AccessDenied message", true, false, "Not for you", false},
  };
  const int64_t size = minPartSize + 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PartTransport::Answer denied{403, "AccessDenied", c.message};
    if (c.atInitiate) transport_->initiateAnswer = denied;
    bool refused = false;
    transport_->onPart = [&](int part, const context::Context&, std::unique_lock<std::mutex>&) {
      if (!c.atInitiate && part == 1 && !refused) {
        // Refuses part 1 only once, so a client that wrongly started a second multipart upload
        // would get through and be caught by the missing entry 0.
        refused = true;
        return denied;
      }
      return PartTransport::Answer{};
    };
    std::shared_ptr<io::Reader> r = c.seekable ? std::shared_ptr<io::Reader>(std::make_shared<seekablePatternReader>(size))
                                               : std::make_shared<patternReader>(size);
    Result<int64_t> n = client_->PutObject(kBucket, "o", r, size, PutObjectOptions());
    auto parts = transport_->parts();
    if (c.fallback) {
      ASSERT_TRUE(n.ok()) << n.error().Message();
      // Looked up by key, not by the number of entries, because a part refused in its hook has
      // already been recorded.
      ASSERT_EQ(parts.count(0), 1u);  // the single PUT
      EXPECT_EQ(parts[0].size, size);
      EXPECT_EQ(parts[0].sha, patternReader::Sha(size));  // no shifted bytes
    } else {
      ASSERT_FALSE(n.ok());
      EXPECT_EQ(ToErrorResponse(n.error()).Code, "AccessDenied");
      EXPECT_EQ(parts.count(0), 0u);
    }
  }
}

}  // namespace
}  // namespace dorvu::s3
