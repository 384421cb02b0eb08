/*
 * Drives the bucket settings calls of a client against a scripted local server, then checks both
 * the result and the request that the server recorded. Each test starts its own server and client,
 * queues an answer before the call that consumes it, and resets the server where an earlier
 * request would disturb the count. The tables cover the wire format and the rules for success, and
 * the later tests cover returned texts, region bodies and the location cache. An Error converts to
 * true when it holds a failure, so ASSERT_FALSE around a call means that it succeeded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "s3client/scripted_client_test.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using fixtures::ScriptedAnswer;
using fixtures::ScriptedServer;
using namespace testing;

// The body comes second and defaults to empty because most cases here depend on the status alone.
ScriptedAnswer Status(int status, std::string body = "") { return BodyAnswer(std::move(body), status); }

// Every request of the bucket settings as it goes on the wire, and which
// answer counts as success.
TEST(BucketSettingsTest, RequestRows) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  const std::string lifecycle = "<?xml version=\"1.0\"?>\n<LifecycleConfiguration> <Rule/> </LifecycleConfiguration>";
  // One call, the status it is answered with, and the request expected on the wire. The calls
  // return an Error, so the two reads turn their Result into one and drop the text;
  // GetAnswersTheTextOrNothing checks the text itself. An empty `md5` means that the header must
  // be absent.
  struct Row {
    const char* name;
    std::function<Error()> call;
    int answer;
    bool ok;
    const char* method;
    const char* target;
    std::string body, md5, sha;
  } rows[] = {
      {"put policy", [&] { return c->SetBucketPolicy(kBucket, "{\"Version\":\"2012-10-17\"}"); }, 204, true, "PUT",
       "/varlods1/?policy=", "{\"Version\":\"2012-10-17\"}", "", std::string(unsignedPayload)},
      {"put policy answered 200", [&] { return c->SetBucketPolicy(kBucket, "{}"); }, 200, false, "PUT",
       "/varlods1/?policy=", "{}", "", std::string(unsignedPayload)},
      {"remove policy", [&] { return c->SetBucketPolicy(kBucket, ""); }, 204, true, "DELETE", "/varlods1/?policy=",
       "", "", std::string(emptySHA256Hex)},
      {"remove policy answered 200", [&] { return c->SetBucketPolicy(kBucket, ""); }, 200, true, "DELETE",
       "/varlods1/?policy=", "", "", std::string(emptySHA256Hex)},
      {"put lifecycle", [&] { return c->SetBucketLifecycle(kBucket, lifecycle); }, 200, true, "PUT",
       "/varlods1/?lifecycle=", lifecycle, sumMD5Base64(lifecycle), std::string(unsignedPayload)},
      {"put lifecycle answered 204", [&] { return c->SetBucketLifecycle(kBucket, lifecycle); }, 204, false, "PUT",
       "/varlods1/?lifecycle=", lifecycle, sumMD5Base64(lifecycle), std::string(unsignedPayload)},
      {"remove lifecycle", [&] { return c->SetBucketLifecycle(kBucket, ""); }, 204, true, "DELETE",
       "/varlods1/?lifecycle=", "", "", std::string(emptySHA256Hex)},
      {"get policy", [&] { return c->GetBucketPolicy(kBucket).ok() ? Error() : ErrInvalidArgument("failed"); }, 200, true, "GET",
       "/varlods1/?policy=", "", "", std::string(emptySHA256Hex)},
      {"get lifecycle", [&] { return c->GetBucketLifecycle(kBucket).ok() ? Error() : ErrInvalidArgument("failed"); }, 200, true,
       "GET", "/varlods1/?lifecycle=", "", "", std::string(unsignedPayload)},
      {"make bucket, default region", [&] { return c->MakeBucket("varlods2", ""); }, 200, true, "PUT", "/varlods2/",
       "", "", std::string(unsignedPayload)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    server->Reset();
    server->Push(Status(r.answer));
    Error err = r.call();
    EXPECT_EQ(static_cast<bool>(err), !r.ok) << err.Message();
    auto reqs = server->Requests();
    // Exactly one request also proves that the call neither retried nor sent a separate lookup
    // first.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, r.method);
    EXPECT_EQ(reqs[0].target, r.target);
    EXPECT_EQ(reqs[0].body, r.body);
    EXPECT_EQ(reqs[0].Header("Content-Md5"), r.md5);
    // The comparison above sees only the value; this one tells a header that was never sent from
    // one sent with an empty value.
    EXPECT_EQ(reqs[0].HasHeader("Content-Md5"), !r.md5.empty());
    EXPECT_EQ(reqs[0].Header("X-Amz-Content-Sha256"), r.sha);
  }
}

// A removal is done only when the server says so: 200, 204, or a 404 whose
// code says there was nothing to remove.
TEST(BucketSettingsTest, RemovalAnswers) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  // The same code can mean success or failure depending on the sub-resource: a 404 with
  // NoSuchBucketPolicy completes the removal of a policy but fails the removal of a lifecycle. The
  // last row has no error document, so its AccessDenied has to come from the status 403 alone.
  struct Row {
    ScriptedAnswer answer;
    bool lifecycle;
    const char* code;  // "" = success
  } rows[] = {
      {ErrorAnswer(404, "NoSuchBucketPolicy"), false, ""},
      {ErrorAnswer(404, "NoSuchLifecycleConfiguration"), true, ""},
      {ErrorAnswer(404, "NoSuchBucket"), false, "NoSuchBucket"},
      {ErrorAnswer(404, "NoSuchBucketPolicy"), true, "NoSuchBucketPolicy"},
      {ErrorAnswer(403, "AccessDenied"), false, "AccessDenied"},
      {ErrorAnswer(501, "NotImplemented"), false, "NotImplemented"},
      {ErrorAnswer(501, "NotImplemented"), true, "NotImplemented"},
      {Status(403), true, "AccessDenied"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.answer.status) + " " + r.code + (r.lifecycle ? " lifecycle" : " policy"));
    server->Reset();
    server->SetDefault(r.answer);  // a retried status gets the same answer
    Error err = r.lifecycle ? c->SetBucketLifecycle(kBucket, "") : c->SetBucketPolicy(kBucket, "");
    if (std::string(r.code).empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(ToErrorResponse(err).Code, r.code);
    }
  }
}

TEST(BucketSettingsTest, GetAnswersTheTextOrNothing) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto c = ScriptedClient(*server);
  ASSERT_NE(c, nullptr);
  // The declaration, the CRLF, the indentation and the final newline are there to show that the
  // text comes back byte for byte, not parsed and written again.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n  <LifecycleConfiguration>\n</LifecycleConfiguration>\n";
  server->Push(Status(200, xml));
  Result<std::string> got = c->GetBucketLifecycle(kBucket);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, xml);

  // A missing policy is a successful read of an empty text.
  server->Push(ErrorAnswer(404, "NoSuchBucketPolicy"));
  got = c->GetBucketPolicy(kBucket);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, "");

  server->Push(ErrorAnswer(404, "NoSuchLifecycleConfiguration"));
  got = c->GetBucketLifecycle(kBucket);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, "");

  // Also a 404, but its code speaks of the bucket and not of the policy, so it must remain an
  // error.
  server->Push(ErrorAnswer(404, "NoSuchBucket"));
  got = c->GetBucketPolicy(kBucket);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(ToErrorResponse(got.error()).Code, "NoSuchBucket");
}

// Follows the location through MakeBucket: the client is made with region eu-central-1, so an
// empty argument has to resolve to that region in the request body and in the cache.
TEST(BucketSettingsTest, MakeBucketBodyAndCache) {
  auto server = ScriptedServer::Start();
  ASSERT_NE(server, nullptr);
  auto creds = credentials::NewStaticV4("VARLOACCESSKEY", "varlo-secret-key", "");
  Result<std::shared_ptr<Client>> made =
      privateNew(server->Endpoint(), creds, false, "eu-central-1", BucketLookupPath);
  ASSERT_TRUE(made.ok());
  Client& c = **made;
  const std::string body =
      "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
      "<LocationConstraint>eu-central-1</LocationConstraint></CreateBucketConfiguration>";

  server->Push(Status(200));
  ASSERT_FALSE(c.MakeBucket("varlods1", ""));
  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, body);
  EXPECT_EQ(reqs[0].Header("Content-Md5"), sumMD5Base64(body));
  EXPECT_EQ(reqs[0].Header("X-Amz-Content-Sha256"), sum256Hex(body));
  // Get returns the region together with a flag that tells whether an entry was found.
  EXPECT_EQ(c.bucketLocCache().Get("varlods1"), std::make_pair(std::string("eu-central-1"), true));

  server->Reset();
  server->Push(Status(200));
  // An explicit us-east-1 wins over the client's own region and, as the default region, is sent
  // without a body or an MD5 header.
  ASSERT_FALSE(c.MakeBucket("varlods3", "us-east-1"));
  reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_FALSE(reqs[0].HasHeader("Content-Md5"));

  // A refusal leaves the cache as it was.
  server->Reset();
  server->Push(ErrorAnswer(409, "BucketAlreadyOwnedByYou"));
  // Asks for another region than the cached one, so a cache written before the status check would
  // show up as us-west-2 below.
  Error err = c.MakeBucket("varlods1", "us-west-2");
  EXPECT_EQ(ToErrorResponse(err).Code, "BucketAlreadyOwnedByYou");
  EXPECT_EQ(c.bucketLocCache().Get("varlods1"), std::make_pair(std::string("eu-central-1"), true));

  // Names only the relaxed rules take: MakeBucket refuses before sending.
  server->Reset();
  // The capital letter and the underscore break the strict rules. No request and no cache entry
  // may result.
  EXPECT_TRUE(c.MakeBucket("Varlo_ds1", ""));
  EXPECT_TRUE(server->Requests().empty());
  EXPECT_FALSE(c.bucketLocCache().Get("Varlo_ds1").second);
}

}  // namespace
}  // namespace dorvu::s3
