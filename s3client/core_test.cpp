// Core, the low-level face of the client: construction, the metadata mapping
// of its single PUT, and what each low-level request puts on the wire
// (scripted server).
#include "s3client/core.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "s3client/pkg/digest/digest.h"
#include "s3client/scripted_client_test.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using fixtures::ScriptedServer;
using namespace testing;

// The status stays at the default of ScriptedAnswer; a row that needs another one, such as 204,
// sets it itself.
ScriptedAnswer Xml(std::string body) {
  ScriptedAnswer a;
  a.headers = {{"Content-Type", "application/xml"}};
  a.body = std::move(body);
  return a;
}

TEST(CoreTest, NewCoreChecksTheEndpoint) {
  struct Case {
    const char* endpoint;
    bool ok;
  } cases[] = {{"127.0.0.1:9000", true}, {"localhost:9000", true}, {"varlods1.example.org", true},
               {"", false},           {":9000", false},          {"bad host:9000", false},
               {"http://127.0.0.1:9000", false}};
  for (const Case& c : cases) {
    Result<Core> core = NewCore(c.endpoint, "VARLOACCESSKEY", "varlo-secret-key", false);
    EXPECT_EQ(core.ok(), c.ok) << c.endpoint;
  }
  Result<Core> secure = NewCore("127.0.0.1:9000", "k", "s", true);
  ASSERT_TRUE(secure.ok());
  EXPECT_EQ(secure->EndpointURL().String(), "https://127.0.0.1:9000");
  Result<Core> plain = NewCore("127.0.0.1:9000", "k", "s", false);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->EndpointURL().String(), "http://127.0.0.1:9000");

  // Copies work on the same client.
  Core copy = *plain;
  // Comparing addresses proves that both copies hold one client object, so a setting changed
  // through one copy is seen through the other.
  EXPECT_EQ(&copy.client(), &plain->client());
}

// Names are matched without regard to letter case, so "CONTENT-DISPOSITION" still reaches its
// field. A name outside the mapped set, even a near miss like "Content-Typo", must end up in
// UserMetadata and not be dropped.
TEST(CoreTest, MetadataMapsToOptions) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop check a different field for each row.
    std::string PutObjectOptions::*option;  // null: kept as user metadata
  } cases[] = {
      {"Content-Type", &PutObjectOptions::ContentType},
      {"content-encoding", &PutObjectOptions::ContentEncoding},
      {"CONTENT-DISPOSITION", &PutObjectOptions::ContentDisposition},
      {"Content-Language", &PutObjectOptions::ContentLanguage},
      {"cache-Control", &PutObjectOptions::CacheControl},
      {"x-amz-website-redirect-location", &PutObjectOptions::WebsiteRedirectLocation},
      {"X-Varlo-Color", nullptr},
      {"content-md5", nullptr},
      {"Content-Typo", nullptr},
  };
  for (const Case& c : cases) {
    PutObjectOptions opts = putObjectOptionsFromMetadata({{c.name, "v1"}}, nullptr);
    if (c.option) {
      EXPECT_EQ(opts.*(c.option), "v1") << c.name;
      // A mapped header must leave no second entry here, or the value could also go out under the
      // X-Amz-Meta- prefix.
      EXPECT_TRUE(opts.UserMetadata.empty()) << c.name;
    } else {
      // Letter case kept.
      EXPECT_EQ(opts.UserMetadata, (std::map<std::string, std::string>{{c.name, "v1"}})) << c.name;
    }
  }
  // A customer key for SSE-C has to be 32 bytes long. The check below compares shared pointers, so
  // the options must carry this very object and not an equal one.
  Result<std::shared_ptr<const encrypt::ServerSide>> sse = encrypt::NewSSEC(std::string(32, 'k'));
  ASSERT_TRUE(sse.ok());
  EXPECT_EQ(putObjectOptionsFromMetadata({}, *sse).ServerSideEncryption, *sse);
}

// Gives each test its own scripted server and a Core that talks to it. A test pushes its answers
// first, then makes the call, then reads back what the server recorded. core_ is declared after
// server_, so it is destroyed while the server still exists.
class CoreWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ScriptedServer::Start();
    // A fatal failure here leaves SetUp before the pointer is dereferenced, and GoogleTest then
    // skips the test body.
    ASSERT_NE(server_, nullptr);
    auto c = ScriptedClient(*server_);
    ASSERT_NE(c, nullptr);
    core_.emplace(c);
  }
  // Checks that exactly one request was recorded and returns it. ASSERT_EQ can't be used in a
  // function that returns a value, so with no request it returns a blank record; the caller's
  // comparisons then fail without an index out of range.
  fixtures::RecordedRequest Only() {
    auto reqs = server_->Requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? fixtures::RecordedRequest{} : reqs[0];
  }

  std::unique_ptr<ScriptedServer> server_;
  std::optional<Core> core_;
};

// The keys are given in mixed letter case and cover three outcomes: a standard header, user
// metadata, and an x-amz- header that keeps its own name.
TEST_F(CoreWireTest, PutObjectSendsTheMappedHeadersAndGivenDigests) {
  server_->Push(ObjectAnswer("", "put-1"));
  const std::string body = "low-level body";
  const std::string md5 = sumMD5Base64(body);
  const std::string sha = sum256Hex(body);
  Result<ObjectInfo> info = core_->PutObject(kBucket, "a.txt", std::make_shared<io::BytesReader>(body),
                                             static_cast<int64_t>(body.size()), md5, sha,
                                             {{"content-type", "text/plain"},
                                              {"Cache-Control", "no-cache"},
                                              {"X-Varlo-Color", "red"},
                                              {"x-amz-acl", "private"}},
                                             nullptr);
  ASSERT_TRUE(info.ok()) << info.error().Message();
  // "put-1" is no digest of the body, so the ETag must have been taken from the reply.
  EXPECT_EQ(info->ETag, "put-1");
  fixtures::RecordedRequest r = Only();
  EXPECT_EQ(r.method, "PUT");
  // The bucket is the first path segment, not part of the host name.
  EXPECT_EQ(r.target, "/varlods1/a.txt");
  // Over plain HTTP the pipeline signs the body chunk by chunk.
  EXPECT_EQ(r.decoded_body, body);
  EXPECT_EQ(r.Header("Content-Type"), "text/plain");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  // An unmapped key gains the X-Amz-Meta- prefix, while x-amz-acl below goes out without it.
  EXPECT_EQ(r.Header("X-Amz-Meta-X-Varlo-Color"), "red");
  EXPECT_EQ(r.Header("X-Amz-Acl"), "private");
  EXPECT_EQ(r.Header("Content-Md5"), md5);
}

// The three texts "pre", "km" and "um" differ, so swapping any two arguments would show in the
// query string.
TEST_F(CoreWireTest, ListMultipartUploadsTakesThePrefixFirst) {
  server_->Push(Xml("<ListMultipartUploadsResult><Bucket>varlods1</Bucket><Prefix>pre</Prefix>"
                    "<KeyMarker>km</KeyMarker><UploadIdMarker>um</UploadIdMarker></ListMultipartUploadsResult>"));
  Result<ListMultipartUploadsResult> r = core_->ListMultipartUploads(kBucket, "pre", "km", "um", "/", 7);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->Prefix, "pre");
  // Parameters are sorted by name, "/" is escaped as %2F, and the valueless "uploads" still gets
  // its equals sign. The whole target is one string, so an extra parameter fails the test too.
  EXPECT_EQ(Only().target, "/varlods1/?delimiter=%2F&key-marker=km&max-uploads=7&prefix=pre&upload-id-marker=um&uploads=");
}

// Each row holds a call, the scripted answer it needs, and the method and target expected on the
// wire. A new low-level call can be covered by adding a row.
TEST_F(CoreWireTest, OnePageRequests) {
  const std::string emptyList = "<ListBucketResult><Name>varlods1</Name></ListBucketResult>";
  struct Row {
    const char* name;
    // Returns true on success, which hides the different result types. Calls that return a bare
    // error are negated in their rows, because an error converts to true when one is set.
    std::function<bool()> call;
    ScriptedAnswer answer;
    const char* method;
    const char* target;
  } rows[] = {
      {"ListObjects", [&] { return core_->ListObjects(kBucket, "p/", "m", "/", 5).ok(); }, Xml(emptyList), "GET",
       "/varlods1/?delimiter=%2F&marker=m&max-keys=5&prefix=p%2F"},
      {"ListObjectsV2",
       [&] { return core_->ListObjectsV2(kBucket, "p/", "tok", true, "", 3, "s").ok(); }, Xml(emptyList), "GET",
       "/varlods1/?continuation-token=tok&fetch-owner=true&list-type=2&max-keys=3&prefix=p%2F"
       "&start-after=s"},
      {"ListObjectParts", [&] { return core_->ListObjectParts(kBucket, "big", "up-1", 0, 2).ok(); },
       Xml("<ListPartsResult><UploadId>up-1</UploadId></ListPartsResult>"), "GET",
       "/varlods1/big?max-parts=2&part-number-marker=0&uploadId=up-1"},
      {"NewMultipartUpload",
       [&] {
         // Checks the id as well as success, so the upload id must really have been read from the
         // XML.
         Result<std::string> id = core_->NewMultipartUpload(kBucket, "big", PutObjectOptions{});
         return id.ok() && *id == "up-9";
       },
       Xml("<InitiateMultipartUploadResult><UploadId>up-9</UploadId></InitiateMultipartUploadResult>"), "POST",
       "/varlods1/big?uploads="},
      {"PutObjectPart",
       [&] {
         // The size argument 2 matches the two bytes of "p3". Both digests are left empty and no
         // encryption is given.
         return core_->PutObjectPart(kBucket, "big", "up-9", 3, std::make_shared<io::BytesReader>(std::string("p3")),
                                     2, "", "", nullptr)
             .ok();
       },
       ObjectAnswer("", "part-3"), "PUT", "/varlods1/big?partNumber=3&uploadId=up-9"},
      {"AbortMultipartUpload", [&] { return !core_->AbortMultipartUpload(kBucket, "big", "up-9"); },
       [] {
         ScriptedAnswer a;
         a.status = 204;
         return a;
       }(),
       "DELETE", "/varlods1/big?uploadId=up-9"},
      {"CopyObject",
       [&] { return core_->CopyObject("src", "a", kBucket, "b", {{"X-Amz-Metadata-Directive", "REPLACE"}}).ok(); },
       Xml("<CopyObjectResult><ETag>\"c1\"</ETag><LastModified>2026-01-01T00:00:00.000Z</LastModified>"
           "</CopyObjectResult>"),
       "PUT", "/varlods1/b"},
      {"PutBucketPolicy (empty text)", [&] { return !core_->PutBucketPolicy(kBucket, ""); },
       [] {
         // An empty policy text is still sent as a PUT; the call does not turn it into a DELETE.
         ScriptedAnswer a;
         a.status = 204;
         return a;
       }(),
       "PUT", "/varlods1/?policy="},
      {"StatObject", [&] { return core_->StatObject(kBucket, "a", StatObjectOptions{}).ok(); }, ObjectAnswer(""),
       "HEAD", "/varlods1/a"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Only expects a single request, so the ones recorded for earlier rows have to be cleared
    // before each call.
    server_->Reset();
    server_->Push(r.answer);
    EXPECT_TRUE(r.call());
    fixtures::RecordedRequest req = Only();
    EXPECT_EQ(req.method, r.method);
    // Values left empty are absent from the target: the ListObjectsV2 row passes one empty text
    // and shows no delimiter. A zero can still be sent, as part-number-marker=0 shows in the
    // ListObjectParts row.
    EXPECT_EQ(req.target, r.target);
  }
}

// The parts go in as 2, 1, 3, an order that sorting would change. The caller is therefore
// responsible for ascending part numbers.
TEST_F(CoreWireTest, CompleteSendsThePartsInTheOrderGiven) {
  server_->Push(Xml("<CompleteMultipartUploadResult><Bucket>varlods1</Bucket><Key>big</Key>"
                    "<ETag>\"done-2\"</ETag></CompleteMultipartUploadResult>"));
  Result<std::string> etag =
      core_->CompleteMultipartUpload(kBucket, "big", "up-9", {{2, "\"e2\""}, {1, "\"e1\""}, {3, "\"e3\""}});
  ASSERT_TRUE(etag.ok()) << etag.error().Message();
  // The quotes around the ETag are part of the returned string.
  EXPECT_EQ(*etag, "\"done-2\"");
  fixtures::RecordedRequest r = Only();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/varlods1/big?uploadId=up-9");
  size_t p2 = r.body.find("<PartNumber>2</PartNumber>");
  size_t p1 = r.body.find("<PartNumber>1</PartNumber>");
  size_t p3 = r.body.find("<PartNumber>3</PartNumber>");
  // The presence checks must come first: npos is the largest size_t, so a missing part 1 would
  // still satisfy p2 < p1 below.
  ASSERT_NE(p2, std::string::npos) << r.body;
  ASSERT_NE(p1, std::string::npos) << r.body;
  ASSERT_NE(p3, std::string::npos) << r.body;
  EXPECT_LT(p2, p1);
  EXPECT_LT(p1, p3);
}

TEST_F(CoreWireTest, GetBucketPolicyWithoutOneIsAnError) {
  server_->Push(ErrorAnswer(404, "NoSuchBucketPolicy"));
  Result<std::string> low = core_->GetBucketPolicy(kBucket);
  ASSERT_FALSE(low.ok());
  // For a 404 without an object name, httpRespToErrorResponse would fall back to NoSuchBucket, so
  // this code shows that the error document was read.
  EXPECT_EQ(ToErrorResponse(low.error()).Code, "NoSuchBucketPolicy");

  // The client's own form answers an empty text instead.
  server_->Push(ErrorAnswer(404, "NoSuchBucketPolicy"));
  Result<std::string> high = core_->client().GetBucketPolicy(kBucket);
  ASSERT_TRUE(high.ok()) << high.error().Message();
  EXPECT_EQ(*high, "");
}

// The result pairs an unread stream with the object's info. The caller reads the stream to its end
// and closes it.
TEST_F(CoreWireTest, GetObjectHandsOutTheResponseStream) {
  server_->Push(ObjectAnswer("raw bytes", "g1"));
  auto got = core_->GetObject(kBucket, "a.txt", GetObjectOptions{});
  ASSERT_TRUE(got.ok()) << got.error().Message();
  // These names refer into got, so they are usable only as long as it lives.
  auto& [stream, info] = *got;
  EXPECT_EQ(info.ETag, "g1");
  Result<std::string> all = io::ReadAll(*stream);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, "raw bytes");
  // Close returns an error value, and false means that none is set.
  EXPECT_FALSE(stream->Close());
}

// Calls without a context never carry the request context's headers; the
// ...WithContext forms do.
TEST_F(CoreWireTest, OnlyContextFormsCarryTheContextsMetadata) {
  const context::Context ctx = context::Background().WithMetadata({{"X-Varlo-User", "core-user"}});
  const std::string init = "<InitiateMultipartUploadResult><UploadId>u</UploadId></InitiateMultipartUploadResult>";
  const std::string complete = "<CompleteMultipartUploadResult><Bucket>varlods1</Bucket><ETag>\"e\"</ETag>"
      "</CompleteMultipartUploadResult>";
  const std::string list = "<ListBucketResult><Name>varlods1</Name></ListBucketResult>";
  struct Row {
    const char* name;
    std::function<bool()> call;
    std::string body;
    // An empty text stands for a request that must not carry the header.
    const char* user;
  } rows[] = {
      {"NewMultipartUpload", [&] { return core_->NewMultipartUpload(kBucket, "o", {}).ok(); }, init, ""},
      {"NewMultipartUploadWithContext",
       [&] { return core_->NewMultipartUploadWithContext(ctx, kBucket, "o", {}).ok(); }, init, "core-user"},
      {"CompleteMultipartUpload", [&] { return core_->CompleteMultipartUpload(kBucket, "o", "u", {{1, "e"}}).ok(); },
       complete, ""},
      {"CompleteMultipartUploadWithContext",
       [&] { return core_->CompleteMultipartUploadWithContext(ctx, kBucket, "o", "u", {{1, "e"}}).ok(); }, complete,
       "core-user"},
      {"ListObjects", [&] { return core_->ListObjects(kBucket, "", "", "", 0).ok(); }, list, ""},
      {"ListObjectsWithContext", [&] { return core_->ListObjectsWithContext(ctx, kBucket, "", "", "", 0).ok(); },
       list, "core-user"},
      {"PutObjectPartWithContext",
       [&] {
         return core_
             ->PutObjectPartWithContext(ctx, kBucket, "o", "u", 1, std::make_shared<io::BytesReader>(std::string("x")),
                                        1, "", "", nullptr)
             .ok();
       },
       "", "core-user"},
      {"AbortMultipartUploadWithContext",
       [&] { return !core_->AbortMultipartUploadWithContext(ctx, kBucket, "o", "u"); }, "", "core-user"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    server_->Reset();
    // Rows without an XML body, the part upload and the abort, get an ObjectAnswer instead.
    ScriptedAnswer a = r.body.empty() ? ObjectAnswer("") : Xml(r.body);
    // Row has no status field, so the 204 is chosen by name; a new row whose name starts with
    // "Abort" would get it as well.
    if (std::string(r.name).starts_with("Abort")) a.status = 204;
    server_->Push(a);
    EXPECT_TRUE(r.call());
    fixtures::RecordedRequest req = Only();
    EXPECT_EQ(req.Header("X-Varlo-User"), r.user);
  }
}

}  // namespace
}  // namespace dorvu::s3
