// Listing, removal and multipart upload of the S3 client against s3rver:
// over TLS with Version 4 signatures, and the Version 2 sequential part loop
// over plain HTTP (s3rver's own Version 2 check cannot pass a correct
// signature, see S3rverOptions; it runs without it).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "s3client/api.h"
#include "s3client/api_internal.h"
#include "s3client/get_object.h"
#include "s3client/local_file.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/utils.h"
#include "tests/fixtures/s3/clean_environment.h"
#include "tests/fixtures/s3/s3rver.h"
#include "tests/fixtures/thread_count.h"

namespace dorvu::s3 {
namespace {

namespace fs = std::filesystem;
using fixtures::S3rver;
using fixtures::ThreadCount;
using fixtures::ThreadsBackTo;

constexpr char kBucket[] = "varlods1";
constexpr int64_t MiB = 1 << 20;
constexpr auto kGuard = std::chrono::seconds(60);

// `n` bytes of a fixed pattern from any offset, read as a plain stream.
class patternReader final : public io::Reader {
 public:
  explicit patternReader(int64_t n, unsigned seed = 1) : n_(n), seed_(seed) {}
  io::ReadResult Read(char* buf, size_t len) override {
    if (pos_ >= n_) return {0, Eof()};
    size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), n_ - pos_));
    for (size_t i = 0; i < k; ++i) buf[i] = ByteAt(pos_ + static_cast<int64_t>(i));
    pos_ += static_cast<int64_t>(k);
    return {k, Error()};
  }
  char ByteAt(int64_t i) const { return static_cast<char>((i * 131 + seed_ + (i >> 17)) % 253); }

 private:
  int64_t n_;
  unsigned seed_;
  int64_t pos_ = 0;
};

std::string ShaOfReader(io::Reader& r) {
  auto h = digest::NewSha256();
  std::string buf(1 << 20, '\0');
  for (;;) {
    io::ReadResult got = r.Read(buf.data(), buf.size());
    h->Write(std::string_view(buf.data(), got.n));
    if (got.err) {
      EXPECT_TRUE(IsEof(got.err)) << got.err.Message();
      break;
    }
  }
  return digest::Hex(h->Sum());
}

std::string ShaOfPattern(int64_t n, unsigned seed = 1) {
  patternReader r(n, seed);
  return ShaOfReader(r);
}

// "k-00042"
std::string fmt_key(const char* prefix, int i) {
  std::string digits = std::to_string(i);
  return prefix + std::string(5 - digits.size(), '0') + digits;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// The multi-object removals that the server carried out, on a trace: an
// attempt that s3rver answers 500 (it does, now and then) is retried and
// counted once.
size_t Batches(const std::string& trace) {
  size_t n = 0;
  for (size_t p = trace.find("POST /varlods1/?delete= "); p != std::string::npos;
       p = trace.find("POST /varlods1/?delete= ", p + 1)) {
    size_t end = trace.find("---------END-HTTP---------", p);
    n += trace.substr(p, end - p).find("HTTP/1.1 200 OK") != std::string::npos;
  }
  return n;
}

class S3ListingMultipartTest : public ::testing::Test {
 protected:
  void Start(bool tls, credentials::SignatureType type = credentials::SignatureV4) {
    bed_ = S3rver::Start({.tls = tls,
                          .verifying_proxy = false,
                          .allow_mismatched_signatures = type == credentials::SignatureV2});
    ASSERT_NE(bed_, nullptr);
    auto creds = credentials::NewStatic(bed_->AccessKey(), bed_->SecretKey(), "", type);
    Result<std::shared_ptr<Client>> c = privateNew(bed_->Endpoint(), creds, tls, "", BucketLookupPath);
    ASSERT_TRUE(c.ok()) << c.error().Message();
    client_ = *c;
    if (type == credentials::SignatureV2) client_->setOverrideSignerType(type);
    client_->TraceOn(&trace_);
    if (tls) {
      TransportOptions t;
      t.ca_file = bed_->CaFile();
      ASSERT_FALSE(client_->SetCustomTransport(t));
    }
    MakeBucket(kBucket);
    client_->TraceOff();
    dir_ = fs::temp_directory_path() / ("dorvu-s3mp-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  void MakeBucket(const std::string& name) {
    requestMetadata m;
    m.bucketName = name;
    m.bucketLocation = "us-east-1";
    Result<http::Response> made = client_->executeMethod(context::Background(), "PUT", m);
    ASSERT_TRUE(made.ok()) << made.error().Message();
    int status = made->status_code;
    closeResponse(*made);
    ASSERT_EQ(status, 200) << trace_.str();
  }
  // Puts the keys from 8 threads at once.
  void PutKeys(const std::vector<std::string>& keys) {
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
      workers.emplace_back([&] {
        for (size_t i = next++; i < keys.size(); i = next++) {
          Result<int64_t> n = client_->PutObject(kBucket, keys[i], std::make_shared<io::BytesReader>(keys[i]),
                                                 static_cast<int64_t>(keys[i].size()), PutObjectOptions());
          if (!n.ok()) ++failures;
        }
      });
    }
    for (std::thread& t : workers) t.join();
    ASSERT_EQ(failures.load(), 0);
  }
  std::string ShaOfObject(const std::string& name) {
    Result<std::shared_ptr<Object>> o = client_->GetObject(kBucket, name, GetObjectOptions());
    EXPECT_TRUE(o.ok());
    if (!o.ok()) return "";
    std::string sha = ShaOfReader(**o);
    EXPECT_FALSE((*o)->Close());
    return sha;
  }

  std::ostringstream trace_;
  fixtures::CleanS3Environment clean_;
  std::unique_ptr<S3rver> bed_;
  std::shared_ptr<Client> client_;
  fs::path dir_;
};

TEST_F(S3ListingMultipartTest, ListingsRemovalAndBucketRemovalOverTLS) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  std::vector<std::string> keys;
  for (int i = 0; i < 2000; ++i) keys.push_back(fmt_key("k-", i));
  for (int d = 0; d < 5; ++d) {
    for (int i = 0; i < 100; ++i) keys.push_back("d" + std::to_string(d) + "/" + fmt_key("o-", i));
  }
  ASSERT_NO_FATAL_FAILURE(PutKeys(keys));
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());

  for (bool v2 : {false, true}) {
    SCOPED_TRACE(v2 ? "v2" : "v1");
    // Recursive: exactly what was put, in key order.
    std::vector<ObjectInfo> all = v2 ? client_->ListObjectsV2(kBucket, "", true).Drain()
                                     : client_->ListObjects(kBucket, "", true).Drain();
    std::vector<std::string> got;
    for (const ObjectInfo& o : all) {
      ASSERT_FALSE(o.Err) << o.Err.Message();
      got.push_back(o.Key);
      EXPECT_EQ(o.Size, static_cast<int64_t>(o.Key.size()));
    }
    EXPECT_EQ(got, sorted);
    // With "/": the top-level objects and one record per folder.
    std::vector<ObjectInfo> top = v2 ? client_->ListObjectsV2(kBucket, "", false).Drain()
                                     : client_->ListObjects(kBucket, "", false).Drain();
    std::multiset<std::string> names, want;
    for (const ObjectInfo& o : top) {
      ASSERT_FALSE(o.Err) << o.Err.Message();
      names.insert(o.Key);
    }
    for (int i = 0; i < 2000; ++i) want.insert(fmt_key("k-", i));
    for (int d = 0; d < 5; ++d) want.insert("d" + std::to_string(d) + "/");
    EXPECT_EQ(names, want);
  }

  // An early stop through done ends the producer.
  const int before = ThreadCount();
  {
    std::stop_source done;
    Stream<ObjectInfo> s = client_->ListObjectsV2(kBucket, "", true, done.get_token());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(s.Next().has_value());
    done.request_stop();
    ASSERT_TRUE(ThreadsBackTo(before, kGuard));
  }
  // An invalid bucket: one error record.
  std::vector<ObjectInfo> bad = client_->ListObjects("in..valid", "", true).Drain();
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_TRUE(bad[0].Err);

  // Removal in batches of 1000, counted on the trace.
  std::ostringstream trace;
  client_->TraceOn(&trace);
  auto removeAll = [&](std::vector<std::string> names) {
    auto ch = std::make_shared<Channel<std::string>>(16);
    std::thread feed([&] {
      for (std::string& n : names) {
        if (!ch->Send(std::move(n))) return;
      }
      ch->Close();
    });
    std::vector<RemoveObjectError> reports = client_->RemoveObjects(kBucket, ch).Drain();
    ch->Close();
    feed.join();
    return reports;
  };
  std::vector<std::string> first(keys.begin(), keys.begin() + 2500);
  EXPECT_TRUE(removeAll(first).empty());
  EXPECT_EQ(Batches(trace.str()), 3u);
  EXPECT_TRUE(client_->ListObjects(kBucket, "", true).Drain().empty());
  ASSERT_NO_FATAL_FAILURE(PutKeys(std::vector<std::string>(keys.begin(), keys.begin() + 1000)));
  trace.str("");
  EXPECT_TRUE(removeAll(std::vector<std::string>(keys.begin(), keys.begin() + 1000)).empty());
  EXPECT_EQ(Batches(trace.str()), 1u);
  trace.str("");
  EXPECT_TRUE(removeAll({}).empty());
  EXPECT_EQ(Batches(trace.str()), 0u);
  EXPECT_TRUE(client_->ListObjectsV2(kBucket, "", true).Drain().empty());

  // RemoveBucket forgets the bucket's location: the next request looks it up again.
  ASSERT_NO_FATAL_FAILURE(MakeBucket("varlods2"));
  Result<std::string> loc = client_->GetBucketLocation("varlods2");
  ASSERT_TRUE(loc.ok()) << loc.error().Message();
  EXPECT_TRUE(client_->bucketLocCache().Get("varlods2").second);
  ASSERT_FALSE(client_->RemoveBucket("varlods2"));
  EXPECT_FALSE(client_->bucketLocCache().Get("varlods2").second);
  trace.str("");
  Result<bool> exists = client_->BucketExists("varlods2");
  ASSERT_TRUE(exists.ok()) << exists.error().Message();
  EXPECT_FALSE(*exists);
  EXPECT_GE(Count(trace.str(), "?location="), 1u);
  client_->TraceOff();
}

TEST_F(S3ListingMultipartTest, MultipartRoundTripsOverTLS) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  // 64 MiB + 1 byte from a file, from its offset: two parts in parallel.
  const int64_t fileSize = 64 * MiB + 1;
  const fs::path path = dir_ / "big.bin";
  {
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "skip", 4), 4);
    patternReader r(fileSize, 3);
    std::string buf(1 << 20, '\0');
    for (;;) {
      io::ReadResult got = r.Read(buf.data(), buf.size());
      ASSERT_EQ(::write(fd, buf.data(), got.n), static_cast<ssize_t>(got.n));
      if (got.err) break;
    }
    ::close(fd);
  }
  Result<std::shared_ptr<File>> f = File::Open(path.string());
  ASSERT_TRUE(f.ok());
  char skip[4];
  ASSERT_EQ((*f)->Read(skip, 4).n, 4u);
  std::ostringstream trace;
  client_->TraceOn(&trace);
  Result<int64_t> n = client_->PutObject(kBucket, "file.bin", *f, fileSize, PutObjectOptions());
  ASSERT_TRUE(n.ok()) << n.error().Message() << bed_->Log();
  EXPECT_EQ(*n, fileSize);
  EXPECT_EQ(ShaOfObject("file.bin"), ShaOfPattern(fileSize, 3));
  EXPECT_EQ(Count(trace.str(), "?partNumber="), 2u);

  // Whole-file upload through FPutObject.
  Result<int64_t> whole = client_->FPutObject(kBucket, "whole.bin", path.string(), PutObjectOptions());
  ASSERT_TRUE(whole.ok()) << whole.error().Message();
  EXPECT_EQ(*whole, fileSize + 4);

  // 130 MiB from a stream of known size: three parts, one after another.
  trace.str("");
  n = client_->PutObject(kBucket, "stream.bin", std::make_shared<patternReader>(130 * MiB, 5), 130 * MiB,
                         PutObjectOptions());
  ASSERT_TRUE(n.ok()) << n.error().Message();
  EXPECT_EQ(ShaOfObject("stream.bin"), ShaOfPattern(130 * MiB, 5));
  EXPECT_EQ(Count(trace.str(), "?partNumber="), 3u);
  client_->TraceOff();

  // Unknown length: 1 MiB and nothing at all.
  for (int64_t size : {MiB, int64_t{0}}) {
    SCOPED_TRACE(size);
    const std::string name = "unknown-" + std::to_string(size);
    n = client_->PutObject(kBucket, name, std::make_shared<patternReader>(size, 9), -1, PutObjectOptions());
    ASSERT_TRUE(n.ok()) << n.error().Message();
    EXPECT_EQ(*n, size);
    EXPECT_EQ(ShaOfObject(name), ShaOfPattern(size, 9));
  }
}

TEST_F(S3ListingMultipartTest, Version2SequentialLoopOverPlainHTTP) {
  ASSERT_NO_FATAL_FAILURE(Start(false, credentials::SignatureV2));
  for (int64_t size : {3 * MiB + 7, int64_t{0}}) {
    SCOPED_TRACE(size);
    const std::string name = "v2-" + std::to_string(size);
    Result<int64_t> n =
        client_->PutObject(kBucket, name, std::make_shared<patternReader>(size, 11), -1, PutObjectOptions());
    if (size == 0) {
      // The sequential loop sends no part for an empty stream and completes
      // with an empty list, which is the server's to refuse.
      ASSERT_FALSE(n.ok());
      EXPECT_EQ(ToErrorResponse(n.error()).Code, "MalformedXML");
      continue;
    }
    ASSERT_TRUE(n.ok()) << n.error().Message() << bed_->Log();
    EXPECT_EQ(*n, size);
    EXPECT_EQ(ShaOfObject(name), ShaOfPattern(size, 11));
  }
  std::vector<ObjectInfo> listed = client_->ListObjects(kBucket, "v2-", true).Drain();
  ASSERT_FALSE(listed.empty());
  EXPECT_FALSE(listed[0].Err) << listed[0].Err.Message();
  EXPECT_EQ(listed[0].Key, "v2-3145735");
}

}  // namespace
}  // namespace dorvu::s3
