// The object operations of the S3 client against s3rver: over TLS with
// Version 4 signatures, and over plain HTTP behind the verifying proxy,
// which checks every signature and decodes the chunk-signed object PUTs.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "s3client/api.h"
#include "s3client/get_object.h"
#include "s3client/local_file.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/utils.h"
#include "tests/e2e/s3_read_object.h"
#include "tests/fixtures/s3/clean_environment.h"
#include "tests/fixtures/s3/s3rver.h"

namespace dorvu::s3 {
namespace {

namespace fs = std::filesystem;
using fixtures::S3rver;
using fixtures::S3rverOptions;

constexpr char kBucket[] = "varlods1";

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string Sha(std::string_view s) { return digest::Sha256Hex(s); }

struct Bed {
  const char* name;
  S3rverOptions options;
};

void PrintTo(const Bed& b, std::ostream* os) { *os << b.name; }

class S3ObjectsTest : public ::testing::TestWithParam<Bed> {
 protected:
  void SetUp() override {
    bed_ = S3rver::Start(GetParam().options);
    ASSERT_NE(bed_, nullptr);
    Result<std::shared_ptr<Client>> c = NewV4(bed_->Endpoint(), bed_->AccessKey(), bed_->SecretKey(), bed_->Secure());
    ASSERT_TRUE(c.ok()) << c.error().Message();
    client_ = *c;
    TransportOptions t;
    t.ca_file = bed_->CaFile();
    ASSERT_FALSE(client_->SetCustomTransport(t));
    // The bucket, made through the pipeline (its location is known: no lookup).
    requestMetadata m;
    m.bucketName = kBucket;
    m.bucketLocation = "us-east-1";
    Result<http::Response> made = client_->executeMethod(context::Background(), "PUT", m);
    ASSERT_TRUE(made.ok()) << made.error().Message();
    int status = made->status_code;
    closeResponse(*made);
    ASSERT_EQ(status, 200) << bed_->Log();
    dir_ = fs::temp_directory_path() / ("dorvu-s3e2e-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string ReadObject(const std::string& name) { return ReadWholeObject(*client_, kBucket, name); }

  fixtures::CleanS3Environment clean_;
  std::unique_ptr<S3rver> bed_;
  std::shared_ptr<Client> client_;
  fs::path dir_;
};

TEST_P(S3ObjectsTest, RoundTripsKeepEveryByte) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{10} << 20}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size, static_cast<unsigned>(size));
    const std::string name = "round/" + std::to_string(size) + ".bin";
    Result<int64_t> n = client_->PutObject(kBucket, name, std::make_shared<io::BytesReader>(data),
                                           static_cast<int64_t>(size), PutObjectOptions());
    ASSERT_TRUE(n.ok()) << n.error().Message() << bed_->Log();
    EXPECT_EQ(*n, static_cast<int64_t>(size));
    Result<ObjectInfo> info = client_->StatObject(kBucket, name, StatObjectOptions());
    ASSERT_TRUE(info.ok()) << info.error().Message();
    EXPECT_EQ(info->Size, static_cast<int64_t>(size));
    EXPECT_EQ(Sha(ReadObject(name)), Sha(data));
    const fs::path target = dir_ / (std::to_string(size) + ".out");
    ASSERT_FALSE(client_->FGetObject(kBucket, name, target.string(), GetObjectOptions()));
    EXPECT_EQ(Sha(ReadFile(target)), Sha(data));
  }
}

TEST_P(S3ObjectsTest, AFileAlreadyReadIntoIsStoredFromItsOffset) {
  const std::string data = Pattern(5000, 7);
  const fs::path path = dir_ / "partly-read.bin";
  std::ofstream(path, std::ios::binary) << data;
  Result<std::shared_ptr<File>> f = File::Open(path.string());
  ASSERT_TRUE(f.ok());
  char skip[100];
  ASSERT_EQ((*f)->Read(skip, sizeof skip).n, 100u);
  Result<int64_t> n = client_->PutObject(kBucket, "partly", *f, static_cast<int64_t>(data.size() - 100),
                                         PutObjectOptions());
  ASSERT_TRUE(n.ok()) << n.error().Message() << bed_->Log();
  EXPECT_EQ(Sha(ReadObject("partly")), Sha(data.substr(100)));
}

TEST_P(S3ObjectsTest, StatusReadsBackWhatTheUploadSet) {
  const fs::path path = dir_ / "report.pdf";
  std::ofstream(path, std::ios::binary) << "%PDF-1.4 varlo";
  PutObjectOptions o;
  o.UserMetadata = {{"Color", "red"}};
  o.StorageClass = "REDUCED_REDUNDANCY";
  Result<int64_t> n = client_->FPutObject(kBucket, "docs/report.pdf", path.string(), o);
  ASSERT_TRUE(n.ok()) << n.error().Message() << bed_->Log();
  Result<ObjectInfo> info = client_->StatObject(kBucket, "docs/report.pdf", StatObjectOptions());
  ASSERT_TRUE(info.ok()) << info.error().Message();
  EXPECT_EQ(info->ContentType, "application/pdf");
  EXPECT_EQ(info->Metadata.Get("X-Amz-Meta-Color"), "red");
  EXPECT_EQ(info->Metadata.Get("X-Amz-Storage-Class"), "REDUCED_REDUNDANCY");
  EXPECT_EQ(info->Size, 14);
  EXPECT_FALSE(info->ETag.empty());
  EXPECT_EQ(info->ETag.find('"'), std::string::npos);
}

TEST_P(S3ObjectsTest, BucketExistsTrueAndFalse) {
  Result<bool> yes = client_->BucketExists(kBucket);
  ASSERT_TRUE(yes.ok()) << yes.error().Message();
  EXPECT_TRUE(*yes);
  Result<bool> no = client_->BucketExists("varlods1-missing");
  ASSERT_TRUE(no.ok()) << no.error().Message();
  EXPECT_FALSE(*no);
}

TEST_P(S3ObjectsTest, ReaderSeeksAndReadsAtRanges) {
  ASSERT_TRUE(client_->PutObject(kBucket, "ten", std::make_shared<io::BytesReader>("0123456789"), 10,
                                 PutObjectOptions()).ok());
  Result<std::shared_ptr<Object>> o = client_->GetObject(kBucket, "ten", GetObjectOptions());
  ASSERT_TRUE(o.ok());
  Object& r = **o;
  char buf[16];
  io::ReadResult got = r.ReadAt(buf, 4, 2);
  EXPECT_EQ(std::string(buf, got.n), "2345");
  Result<int64_t> pos = r.Seek(-3, 2);
  ASSERT_TRUE(pos.ok()) << pos.error().Message();
  EXPECT_EQ(*pos, 7);
  got = r.Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, got.n), "789");
  EXPECT_TRUE(IsEof(got.err));
  ASSERT_TRUE(r.Seek(0, 0).ok());
  got = r.Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, got.n), "0123456789");
  Result<ObjectInfo> info = r.Stat();
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->Size, 10);
  EXPECT_FALSE(r.Close());

  // A resumed file download asks only for the tail.
  const fs::path target = dir_ / "ten.out";
  {
    std::ofstream part(target.string() + info->ETag + ".part.vessa", std::ios::binary);
    part << "0123";
  }
  ASSERT_FALSE(client_->FGetObject(kBucket, "ten", target.string(), GetObjectOptions()));
  EXPECT_EQ(ReadFile(target), "0123456789");
}

INSTANTIATE_TEST_SUITE_P(Beds, S3ObjectsTest,
                         ::testing::Values(Bed{"tls", {.tls = true, .verifying_proxy = false}},
                                           Bed{"plain_verified", {.tls = false, .verifying_proxy = true}},
                                           Bed{"tls_verified", {.tls = true, .verifying_proxy = true}}),
                         [](const ::testing::TestParamInfo<Bed>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dorvu::s3
