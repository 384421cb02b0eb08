#include "s3client/put_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>

#include "s3client/local_file.h"
#include "s3client/progress.h"
#include "s3client/retry.h"
#include "s3client/scripted_client_test.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using namespace testing;
namespace fs = std::filesystem;

constexpr int64_t MiB = 1 << 20;

TEST(OptimalPartInfoTest, Table) {
  struct Case {
    int64_t size, partSize, parts, last;
  } cases[] = {
      {-1, 576 * MiB, 9103, 128 * MiB},
      {maxMultipartPutObjectSize, 576 * MiB, 9103, 128 * MiB},
      {64 * MiB, 64 * MiB, 1, 64 * MiB},
      {64 * MiB + 1, 64 * MiB, 2, 1},
      {1024 * MiB, 64 * MiB, 16, 64 * MiB},
      {10000 * 64 * MiB, 64 * MiB, 10000, 64 * MiB},
      {10000 * 64 * MiB + 1, 128 * MiB, 5001, 1},
      {1024 * 1024 * MiB, 128 * MiB, 8192, 128 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Result<partInfo> p = optimalPartInfo(c.size);
    ASSERT_TRUE(p.ok()) << p.error().Message();
    EXPECT_EQ(p->partSize, c.partSize);
    EXPECT_EQ(p->totalPartsCount, c.parts);
    EXPECT_EQ(p->lastPartSize, c.last);
  }
  Result<partInfo> big = optimalPartInfo(maxMultipartPutObjectSize + 1);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(ToErrorResponse(big.error()).Code, "EntityTooLarge");
  EXPECT_EQ(ToErrorResponse(big.error()).BucketName, "");
}

TEST(OptimalPartInfoTest, NeverMoreThanTenThousandParts) {
  for (int64_t size = 64 * MiB; size <= maxMultipartPutObjectSize; size = size * 3 + 12345) {
    Result<partInfo> p = optimalPartInfo(size);
    ASSERT_TRUE(p.ok());
    EXPECT_LE(p->totalPartsCount, maxPartsCount) << size;
    EXPECT_EQ(p->partSize % minPartSize, 0) << size;
    EXPECT_EQ((p->totalPartsCount - 1) * p->partSize + p->lastPartSize, size);
    EXPECT_GT(p->lastPartSize, 0);
  }
}

// The route choice with a recording fake in place of its four destinations.
TEST(UploadRouteTest, Table) {
  Result<http::URL> other = http::ParseURL("http://127.0.0.1:9000");
  Result<http::URL> google = http::ParseURL("https://storage.googleapis.com");
  ASSERT_TRUE(other.ok() && google.ok());
  using credentials::SignatureType;
  struct Case {
    bool google;
    SignatureType type;
    int64_t size;
    const char* route;  // "refused": nothing called
  } cases[] = {
      {false, credentials::SignatureV4, maxMultipartPutObjectSize + 1, "refused"},
      {true, credentials::SignatureV4, maxMultipartPutObjectSize + 1, "refused"},
      {false, credentials::SignatureV4, maxMultipartPutObjectSize, "stream"},
      {true, credentials::SignatureV4, 1024 * MiB, "single"},
      {true, credentials::SignatureV2, -1, "single"},
      {false, credentials::SignatureV2, 64 * MiB - 1, "single"},
      {false, credentials::SignatureV2, 64 * MiB, "multipart"},
      {false, credentials::SignatureV2, -1, "multipart"},
      {false, credentials::SignatureV2, 0, "single"},
      {false, credentials::SignatureDefault, -1, "streamNoLength"},
      {false, credentials::SignatureV4, 0, "single"},
      {false, credentials::SignatureV4Streaming, 64 * MiB - 1, "single"},
      {false, credentials::SignatureAnonymous, 64 * MiB, "stream"},
      {false, credentials::SignatureV4, 64 * MiB, "stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.google ? "google " : "other ") + credentials::String(c.type) + " " +
                 std::to_string(c.size));
    std::vector<std::string> calls;
    auto record = [&calls](const char* name) {
      return [&calls, name](const context::Context&, std::string_view bucket, std::string_view object,
                            std::shared_ptr<io::Reader>, int64_t size, const PutObjectOptions&) -> Result<int64_t> {
        calls.push_back(std::string(name) + " " + std::string(bucket) + "/" + std::string(object));
        return size;
      };
    };
    uploadRoutes routes{record("single"), record("multipart"), record("streamNoLength"), record("stream")};
    Result<int64_t> n = chooseUploadRoute(c.google ? *google : *other, c.type, routes, context::Background(),
                                          "varlods1", "obj", nullptr, c.size, PutObjectOptions());
    if (std::string_view(c.route) == "refused") {
      ASSERT_FALSE(n.ok());
      ErrorResponse r = ToErrorResponse(n.error());
      EXPECT_EQ(r.Code, "EntityTooLarge");
      EXPECT_EQ(r.BucketName, "varlods1");
      EXPECT_EQ(r.Key, "obj");
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_TRUE(n.ok());
      EXPECT_EQ(calls, std::vector<std::string>{std::string(c.route) + " varlods1/obj"});
    }
  }
}

TEST(ReaderKindTest, OnlyANamedLocalFileIsReadByPosition) {
  char path[] = "/tmp/dorvu-kind-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  Result<std::shared_ptr<File>> f = File::Open(path);
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(isReadAt(f->get()));
  EXPECT_FALSE(isObject(f->get()));
  auto stdinFile = File::FromDescriptor(::dup(0), "/dev/stdin");
  EXPECT_FALSE(isReadAt(stdinFile.get()));
  io::BytesReader mem("abc");  // reads by position, but is no file
  EXPECT_FALSE(isReadAt(&mem));
  ::unlink(path);
}

TEST(MediaTypeTest, ByExtension) {
  EXPECT_EQ(mediaTypeForFile("/tmp/report.pdf"), "application/pdf");
  EXPECT_EQ(mediaTypeForFile("REPORT.PDF"), "application/pdf");
  EXPECT_EQ(mediaTypeForFile("a.dir/photo.png"), "image/png");
  EXPECT_EQ(mediaTypeForFile("a.dir/noext"), "application/octet-stream");
  EXPECT_EQ(mediaTypeForFile("file.varlo-unknown-ext"), "application/octet-stream");
}

TEST(ProgressCounterTest, CountsFromManyThreadsAndNeverWritesTheBuffer) {
  ProgressCounter p;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&p] {
      std::string block(100, 'z');
      for (int i = 0; i < 1000; ++i) {
        io::ReadResult r = p.Read(block.data(), block.size());
        ASSERT_EQ(r.n, block.size());
        ASSERT_EQ(block, std::string(100, 'z'));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(p.Total(), 4 * 1000 * 100);
}

class PutObjectWireTest : public ScriptedClientTest {
 protected:
  void SetUp() override {
    ScriptedClientTest::SetUp();
    if (HasFatalFailure()) return;
    dir_ = TestScratchDir("put");
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string WriteFile(const std::string& name, const std::string& data) {
    std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  // The payload of a recorded PUT: chunk-signed over plain HTTP.
  static std::string Payload(const fixtures::RecordedRequest& r) {
    EXPECT_EQ(r.decode_error, "");
    return r.decoded_body;
  }

  fs::path dir_;
};

TEST_F(PutObjectWireTest, HeadersOnTheWireAndTheTagBack) {
  ScriptedAnswer ok;
  ok.headers = {{"ETag", "\"abc\""}};
  server_->Push(ok);
  PutObjectOptions o;
  o.UserMetadata = {{"Color", "red"}, {"x-amz-meta-shape", "round"}, {"x-amz-acl", "public-read"}};
  auto body = std::make_shared<io::BytesReader>("hello");
  Result<int64_t> n = client_->PutObject(kBucket, "a/b.txt", body, 5, o);
  ASSERT_TRUE(n.ok()) << n.error().Message();
  EXPECT_EQ(*n, 5);
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/varlods1/a/b.txt");
  EXPECT_EQ(r.Header("X-Amz-Meta-Color"), "red");
  EXPECT_EQ(r.Header("X-Amz-Meta-Shape"), "round");
  EXPECT_EQ(r.Header("X-Amz-Acl"), "public-read");
  EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(r.HasHeader("Cache-Control"));
  EXPECT_EQ(r.Header("X-Amz-Content-Sha256").rfind("STREAMING-", 0), 0u);  // chunk signed over plain HTTP
  EXPECT_EQ(Payload(r), "hello");

  // The tag without quotes, and unchanged when it has none.
  server_->Reset();
  ok.headers = {{"ETag", "plain"}};
  server_->Push(ok);
  Result<ObjectInfo> info = client_->putObjectDo(context::Background(), kBucket, "k",
                                                 std::make_shared<io::BytesReader>("x"), "", "", 1, o);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->ETag, "plain");
  EXPECT_EQ(info->Size, 1);
}

TEST_F(PutObjectWireTest, RefusalsSendNothing) {
  PutObjectOptions bad;
  bad.UserMetadata["Content-Type"] = "text/plain";
  auto body = std::make_shared<io::BytesReader>("x");
  EXPECT_EQ(ToErrorResponse(client_->PutObject(kBucket, "k", body, 1, bad).error()).Message,
            "Content-Type unsupported user defined metadata name");
  EXPECT_EQ(ToErrorResponse(client_->PutObject(kBucket, "k", body, maxMultipartPutObjectSize + 1,
                                               PutObjectOptions()).error()).Code,
            "EntityTooLarge");
  EXPECT_EQ(ToErrorResponse(client_->putObjectNoChecksum(context::Background(), kBucket, "k", body, -1,
                                                         PutObjectOptions()).error()).Code,
            "EntityTooSmall");
  EXPECT_FALSE(client_->PutObject(kBucket, "", body, 1, PutObjectOptions()).ok());
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(PutObjectWireTest, AFileReadIntoIsSentFromItsOffsetWhichStaysPut) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>('a' + i % 26);
  std::string path = WriteFile("f.bin", data);
  Result<std::shared_ptr<File>> f = File::Open(path);
  ASSERT_TRUE(f.ok());
  char skip[100];
  ASSERT_EQ((*f)->Read(skip, sizeof skip).n, 100u);
  server_->Push(ScriptedAnswer{});
  Result<int64_t> n = client_->PutObject(kBucket, "f", *f, 150, PutObjectOptions());
  ASSERT_TRUE(n.ok()) << n.error().Message();
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(Payload(reqs[0]), data.substr(100, 150));
  Result<int64_t> pos = (*f)->Seek(0, io::Whence::kCurrent);
  ASSERT_TRUE(pos.ok());
  EXPECT_EQ(*pos, 100);  // the upload read by position only
}

TEST_F(PutObjectWireTest, ASeekableReaderIsSentFromItsPositionOnEveryAttempt) {
  int saved = MaxRetry.load();
  auto unit = DefaultRetryUnit.load();
  MaxRetry = 2;
  DefaultRetryUnit = std::chrono::milliseconds(1);
  server_->Push(ErrorAnswer(503, "SlowDown"));
  server_->Push(ScriptedAnswer{});
  auto body = std::make_shared<io::BytesReader>("0123456789");
  char skip[3];
  ASSERT_EQ(body->Read(skip, 3).n, 3u);
  Result<int64_t> n = client_->PutObject(kBucket, "k", body, 4, PutObjectOptions());
  MaxRetry = saved;
  DefaultRetryUnit = unit;
  ASSERT_TRUE(n.ok()) << n.error().Message();
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(Payload(reqs[0]), "3456");
  EXPECT_EQ(Payload(reqs[1]), "3456");
}

// A plain stream cannot be rewound: one attempt, with or without progress.
class OneWayReader final : public io::Reader {
 public:
  explicit OneWayReader(std::string d) : d_(std::move(d)) {}
  io::ReadResult Read(char* buf, size_t len) override {
    if (pos_ >= d_.size()) return {0, Eof()};
    size_t n = std::min(len, d_.size() - pos_);
    std::memcpy(buf, d_.data() + pos_, n);
    pos_ += n;
    return {n, Error()};
  }

 private:
  std::string d_;
  size_t pos_ = 0;
};

TEST_F(PutObjectWireTest, AStreamWithProgressIsNotSentTwice) {
  server_->Push(ErrorAnswer(503, "SlowDown"));
  auto progress = std::make_shared<ProgressCounter>();
  PutObjectOptions o;
  o.Progress = progress;
  Result<int64_t> n = client_->PutObject(kBucket, "k", std::make_shared<OneWayReader>("abcdef"), 6, o);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(ToErrorResponse(n.error()).Code, "SlowDown");
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(progress->Total(), 6);
}

TEST_F(PutObjectWireTest, FileUploadTakesTheMediaTypeOfItsExtension) {
  std::string pdf = WriteFile("report.pdf", "%PDF-1.4");
  std::string odd = WriteFile("notes.varlo-unknown-ext", "x");
  std::string empty = WriteFile("empty.txt", "");
  server_->SetDefault(ScriptedAnswer{});
  ASSERT_TRUE(client_->FPutObject(kBucket, "r", pdf, PutObjectOptions()).ok());
  ASSERT_TRUE(client_->FPutObject(kBucket, "o", odd, PutObjectOptions()).ok());
  PutObjectOptions typed;
  typed.ContentType = "text/x-varlo";
  Result<int64_t> n = client_->FPutObject(kBucket, "e", empty, typed);
  ASSERT_TRUE(n.ok()) << n.error().Message();
  EXPECT_EQ(*n, 0);
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/pdf");
  EXPECT_EQ(Payload(reqs[0]), "%PDF-1.4");
  EXPECT_EQ(reqs[1].Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(reqs[2].Header("Content-Type"), "text/x-varlo");
  EXPECT_EQ(Payload(reqs[2]), "");
  EXPECT_FALSE(client_->FPutObject(kBucket, "m", (dir_ / "missing").string(), PutObjectOptions()).ok());
  EXPECT_EQ(server_->Requests().size(), 3u);
}

}  // namespace
}  // namespace dorvu::s3
