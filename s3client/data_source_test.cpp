// A data source turned into an S3 client: the endpoint it is made for, and
// the client at work on s3rver behind the verifying proxy over TLS, driven
// through the low-level calls of its Core.
#include "s3client/data_source.h"

#include <gtest/gtest.h>

#include <string>

#include "s3client/pkg/digest/digest.h"
#include "s3client/utils.h"
#include "tests/fixtures/s3/clean_environment.h"
#include "tests/fixtures/s3/s3rver.h"

namespace object {
namespace {

using dorvu::Result;
using dorvu::s3::Core;

// Fills in every field the client is made from, plus a bucket name. The expected endpoints contain
// no trace of that bucket, which shows that it is left out.
DataSource Source(const std::string& host, int32_t port, bool secure) {
  DataSource ds;
  ds.set_name("varlods1");
  ds.set_objectshost(host);
  ds.set_objectsport(port);
  ds.set_objectssecure(secure);
  ds.set_apikey("VARLOACCESSKEY");
  ds.set_apisecret("varlo-secret-key");
  ds.set_objectsbucket("ignored-by-the-client");
  return ds;
}

// The IPv6 address "::1" gets brackets in the URL, because its own colons could not be told from
// the one before the port. "-varlo.test" is refused since a host name label can't begin with a
// hyphen.
TEST(CreateClientTest, EndpointOfTheDataSource) {
  struct Case {
    const char* host;
    bool secure;
    const char* endpoint;  // nullptr: refused
  } cases[] = {
      {"localhost", false, "http://localhost:9000"},
      {"localhost", true, "https://localhost:9000"},
      {"10.0.0.7", false, "http://10.0.0.7:9000"},
      {"::1", false, "http://[::1]:9000"},
      {"", false, nullptr},
      {"bad host", false, nullptr},
      {"-varlo.test", true, nullptr},
  };
  for (const Case& c : cases) {
    Result<Core> core = CreateClient(Source(c.host, 9000, c.secure));
    // Refused rows end here, because the result holds no Core to look at.
    if (c.endpoint == nullptr) {
      EXPECT_FALSE(core.ok()) << c.host;
      continue;
    }
    ASSERT_TRUE(core.ok()) << c.host << ": " << core.error().Message();
    EXPECT_EQ(core->EndpointURL().String(), c.endpoint);
    // Version 4, region looked up per bucket.
    EXPECT_EQ(core->Region(), "");
  }
}

// Runs a Core made by CreateClient against a real server process over TLS. The endpoint and the
// keys come from the running bed, so the bed has to start before the data source is filled in.
class CreateClientS3rverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bed_ = dorvu::fixtures::S3rver::Start({.tls = true, .verifying_proxy = true});
    ASSERT_NE(bed_, nullptr);
    const std::string endpoint = bed_->Endpoint();
    DataSource ds;
    // Splits at the last colon, so "localhost:4568" gives the host "localhost" and the port 4568.
    ds.set_objectshost(endpoint.substr(0, endpoint.rfind(':')));
    ds.set_objectsport(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));
    ds.set_objectssecure(true);
    ds.set_apikey(bed_->AccessKey());
    ds.set_apisecret(bed_->SecretKey());
    Result<Core> core = CreateClient(ds);
    ASSERT_TRUE(core.ok()) << core.error().Message();
    dorvu::s3::TransportOptions o;
    // The bed's certificate comes from its own CA, so the client must be told to trust that file
    // before it sends its first request.
    o.ca_file = bed_->CaFile();
    ASSERT_FALSE(core->SetCustomTransport(o));
    // The copy shares the client of the local Core, so the transport set above stays in force
    // after SetUp returns.
    core_.emplace(*core);
  }

  // Declared first, so it is in place before the server starts and is destroyed last.
  dorvu::fixtures::CleanS3Environment clean_;
  std::unique_ptr<dorvu::fixtures::S3rver> bed_;
  std::optional<Core> core_;
};

// The steps build on each other: later calls use the bucket, the object and the upload id made by
// earlier ones. That is why most results are checked with ASSERT, which stops the test at the
// first broken step.
TEST_F(CreateClientS3rverTest, ListsBucketsAndDrivesTheLowLevelCalls) {
  ASSERT_FALSE(core_->MakeBucket("varlods1", "")) << bed_->Log();
  Result<std::vector<dorvu::s3::BucketInfo>> buckets = core_->ListBuckets();
  ASSERT_TRUE(buckets.ok()) << buckets.error().Message() << "\n" << bed_->Log();
  ASSERT_EQ(buckets->size(), 1u);
  EXPECT_EQ((*buckets)[0].Name, "varlods1");

  // A single PUT with the caller's digests (checked by the proxy over TLS).
  const std::string body = "data source contents";
  Result<dorvu::s3::ObjectInfo> put = core_->PutObject(
      "varlods1", "docs/a.txt", std::make_shared<dorvu::s3::io::BytesReader>(body), static_cast<int64_t>(body.size()),
      dorvu::s3::sumMD5Base64(body), dorvu::s3::sum256Hex(body), {{"Content-Type", "text/plain"}, {"color", "red"}},
      nullptr);
  ASSERT_TRUE(put.ok()) << put.error().Message() << "\n" << bed_->Log();

  // The digest given is the one sent: a wrong one is refused.
  Result<dorvu::s3::ObjectInfo> wrong = core_->PutObject(
      "varlods1", "docs/b.txt", std::make_shared<dorvu::s3::io::BytesReader>(body),
      static_cast<int64_t>(body.size()), "", dorvu::s3::sum256Hex("other"), {}, nullptr);
  // The body is intact and only the digest, taken from "other", is wrong. The listing below then
  // finds one object under docs/, so nothing was stored for b.txt.
  EXPECT_FALSE(wrong.ok());

  Result<dorvu::s3::ListBucketResult> page = core_->ListObjects("varlods1", "docs/", "", "/", 10);
  ASSERT_TRUE(page.ok()) << page.error().Message();
  ASSERT_EQ(page->Contents.size(), 1u);
  EXPECT_EQ(page->Contents[0].Key, "docs/a.txt");

  Result<dorvu::s3::ObjectInfo> stat = core_->StatObject("varlods1", "docs/a.txt", {});
  ASSERT_TRUE(stat.ok()) << stat.error().Message();
  EXPECT_EQ(stat->ContentType, "text/plain");
  // The key was given as plain "color" and comes back under the metadata prefix.
  EXPECT_EQ(stat->Metadata.Get("X-Amz-Meta-Color"), "red");

  auto got = core_->GetObject("varlods1", "docs/a.txt", {});
  ASSERT_TRUE(got.ok()) << got.error().Message();
  Result<std::string> read = dorvu::s3::io::ReadAll(*got->first);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, body);
  EXPECT_FALSE(got->first->Close());

  // The steps of a one-part multipart upload.
  Result<std::string> id = core_->NewMultipartUpload("varlods1", "big.bin", {});
  ASSERT_TRUE(id.ok()) << id.error().Message() << "\n" << bed_->Log();
  const std::string part(1024, 'p');
  // A part of 1024 bytes is accepted because S3 sets no minimum size for the last part, and this
  // one is also the last.
  Result<dorvu::s3::ObjectPart> p1 = core_->PutObjectPart(
      "varlods1", "big.bin", *id, 1, std::make_shared<dorvu::s3::io::BytesReader>(part), 1024, "", "", nullptr);
  ASSERT_TRUE(p1.ok()) << p1.error().Message() << "\n" << bed_->Log();
  // Completing needs the ETag the server returned for each part, so it can only follow the part
  // upload.
  Result<std::string> etag = core_->CompleteMultipartUpload("varlods1", "big.bin", *id, {{1, p1->ETag}});
  ASSERT_TRUE(etag.ok()) << etag.error().Message() << "\n" << bed_->Log();
  EXPECT_FALSE(etag->empty());

  Result<dorvu::s3::ObjectInfo> copy = core_->CopyObject("varlods1", "big.bin", "varlods1", "copy.bin", {});
  ASSERT_TRUE(copy.ok()) << copy.error().Message() << "\n" << bed_->Log();
  stat = core_->StatObject("varlods1", "copy.bin", {});
  ASSERT_TRUE(stat.ok()) << stat.error().Message();
  // The size matches the single part, so the upload was assembled and then copied in full.
  EXPECT_EQ(stat->Size, 1024);
}

}  // namespace
}  // namespace object
