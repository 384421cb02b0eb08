// Bucket creation, server-side copy and compose of the S3 client against
// s3rver over TLS with Version 4 signatures, with and without the verifying
// proxy in front.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "s3client/api.h"
#include "s3client/get_object.h"
#include "s3client/utils.h"
#include "tests/e2e/s3_read_object.h"
#include "tests/fixtures/s3/clean_environment.h"
#include "tests/fixtures/s3/s3rver.h"

namespace dorvu::s3 {
namespace {

using fixtures::S3rver;
using fixtures::S3rverOptions;

constexpr char kBucket[] = "varlods1";

struct Bed {
  const char* name;
  S3rverOptions options;
};
void PrintTo(const Bed& b, std::ostream* os) { *os << b.name; }

// Passes every exchange on and keeps its method and target.
class Recorder final : public RoundTripper {
 public:
  explicit Recorder(std::shared_ptr<RoundTripper> next) : next_(std::move(next)) {}
  Result<http::Response> RoundTrip(const context::Context& ctx, const http::Request& req, WireTrace* t) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      seen_.push_back(req.method + " " + req.url.RequestURI());
    }
    return next_->RoundTrip(ctx, req, t);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> l(mu_);
    return std::exchange(seen_, {});
  }

 private:
  std::shared_ptr<RoundTripper> next_;
  std::mutex mu_;
  std::vector<std::string> seen_;
};

class S3BucketsTest : public ::testing::TestWithParam<Bed> {
 protected:
  void SetUp() override {
    bed_ = S3rver::Start(GetParam().options);
    ASSERT_NE(bed_, nullptr);
    client_ = Connect(bed_->SecretKey());
    ASSERT_NE(client_, nullptr);
  }
  std::shared_ptr<Client> Connect(const std::string& secret) {
    Result<std::shared_ptr<Client>> c = NewV4(bed_->Endpoint(), bed_->AccessKey(), secret, bed_->Secure());
    EXPECT_TRUE(c.ok());
    if (!c.ok()) return nullptr;
    TransportOptions o;
    o.ca_file = bed_->CaFile();
    Result<std::shared_ptr<RoundTripper>> t = NewTransport(o);
    EXPECT_TRUE(t.ok());
    if (!t.ok()) return nullptr;
    recorder_ = std::make_shared<Recorder>(*t);
    (*c)->SetCustomTransport(recorder_);
    return *c;
  }
  std::string Put(const std::string& name, const std::string& data, PutObjectOptions opts = {}) {
    Result<int64_t> n = client_->PutObject(kBucket, name, std::make_shared<io::BytesReader>(data),
                                           static_cast<int64_t>(data.size()), opts);
    EXPECT_TRUE(n.ok()) << (n.ok() ? "" : n.error().Message()) << bed_->Log();
    return data;
  }
  std::string Read(const std::string& name) { return ReadWholeObject(*client_, kBucket, name); }

  fixtures::CleanS3Environment clean_;
  std::unique_ptr<S3rver> bed_;
  std::shared_ptr<Recorder> recorder_;
  std::shared_ptr<Client> client_;
};

TEST_P(S3BucketsTest, MakeBucketCachesItsRegionOnlyOnSuccess) {
  ASSERT_FALSE(client_->MakeBucket(kBucket, "")) << bed_->Log();
  EXPECT_EQ(client_->bucketLocCache().Get(kBucket), std::make_pair(std::string("us-east-1"), true));
  Result<bool> exists = client_->BucketExists(kBucket);
  ASSERT_TRUE(exists.ok());
  EXPECT_TRUE(*exists);

  // A second creation is refused and writes nothing into the cache.
  client_->bucketLocCache().Delete(kBucket);
  Error again = client_->MakeBucket(kBucket, "");
  ASSERT_TRUE(again);
  EXPECT_EQ(ToErrorResponse(again).StatusCode, 409) << again.Message();
  EXPECT_FALSE(client_->bucketLocCache().Get(kBucket).second);
}

TEST_P(S3BucketsTest, CopyReplacesTheMetadataAndKeepsTheBytes) {
  ASSERT_FALSE(client_->MakeBucket(kBucket, ""));
  PutObjectOptions o;
  o.UserMetadata = {{"color", "blue"}, {"shape", "round"}};
  std::string data = Put("src", std::string(100000, 'v') + "end", o);

  ASSERT_FALSE(client_->CopyObject(DestinationInfo(kBucket, "same"), SourceInfo(kBucket, "src")));
  ASSERT_FALSE(client_->CopyObject(DestinationInfo(kBucket, "dst", nullptr, {{"color", "red"}}),
                                   SourceInfo(kBucket, "src")))
      << bed_->Log();
  EXPECT_EQ(Read("dst"), data);
  Result<ObjectInfo> kept = client_->StatObject(kBucket, "same", StatObjectOptions());
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->Metadata.Get("X-Amz-Meta-Color"), "blue");
  Result<ObjectInfo> replaced = client_->StatObject(kBucket, "dst", StatObjectOptions());
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->Metadata.Get("X-Amz-Meta-Color"), "red");
  EXPECT_FALSE(replaced->Metadata.Has("X-Amz-Meta-Shape"));

  // A copy of a missing source is the server's error.
  Error missing = client_->CopyObject(DestinationInfo(kBucket, "x"), SourceInfo(kBucket, "nothing"));
  EXPECT_EQ(ToErrorResponse(missing).Code, "NoSuchKey") << missing.Message();
}

TEST_P(S3BucketsTest, SingleSourceComposeIsOneCopy) {
  ASSERT_FALSE(client_->MakeBucket(kBucket, ""));
  std::string data = Put("src", std::string(6 << 20, 'c'));
  recorder_->Take();
  ASSERT_FALSE(client_->ComposeObject(DestinationInfo(kBucket, "composed"), {SourceInfo(kBucket, "src")}))
      << bed_->Log();
  EXPECT_EQ(recorder_->Take(), (std::vector<std::string>{"HEAD /varlods1/src", "PUT /varlods1/composed"}));
  EXPECT_EQ(Read("composed"), data);
}

// s3rver has no part copy: the multipart compose gets its refusal and
// aborts the upload it made.
TEST_P(S3BucketsTest, ComposeInPartsAbortsItsUploadWhenAPartFails) {
  ASSERT_FALSE(client_->MakeBucket(kBucket, ""));
  Put("a", std::string(6 << 20, 'a'));
  Put("b", "0123456789");
  std::vector<SourceInfo> srcs = {SourceInfo(kBucket, "a"), SourceInfo(kBucket, "b")};
  ASSERT_FALSE(srcs[1].SetRange(2, 5));
  recorder_->Take();
  Error err = client_->ComposeObject(DestinationInfo(kBucket, "composed"), srcs);
  EXPECT_EQ(ToErrorResponse(err).Code, "NotImplemented") << err.Message();
  std::vector<std::string> seen = recorder_->Take();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[2], "POST /varlods1/composed?uploads=");
  EXPECT_TRUE(seen[3].starts_with("PUT /varlods1/composed?partNumber=1&uploadId=")) << seen[3];
  EXPECT_TRUE(seen[4].starts_with("DELETE /varlods1/composed?uploadId=")) << seen[4];
}

INSTANTIATE_TEST_SUITE_P(Beds, S3BucketsTest,
                         ::testing::Values(Bed{"tls", {.tls = true, .verifying_proxy = false}},
                                           Bed{"tls_verified", {.tls = true, .verifying_proxy = true}}),
                         [](const ::testing::TestParamInfo<Bed>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dorvu::s3
