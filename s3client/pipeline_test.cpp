// The request pipeline on a scripted transport: retries, rewinds, region
// correction, redirects, trace, context metadata and the location cache.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "common/utils/context/metadata.h"
#include "s3client/api.h"
#include "s3client/api_internal.h"
#include "s3client/fake_transport_test_util.h"
#include "s3client/retry.h"
#include "s3client/retry_test_util.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using testing::FakeAnswer;
using testing::FakeTransport;

// Short back-off units for the test, restored afterwards.
class PipelineTest : public ::testing::Test {
 protected:
  // A new transport for each test starts the request count at zero, which the exact counts in the
  // tests rely on.
  void SetUp() override {
    retries_.emplace(std::chrono::microseconds(100), std::chrono::milliseconds(2));
    fake_ = std::make_shared<FakeTransport>();
  }
  // gtest calls this after a failed ASSERT too, so the short units do not outlast the test.
  void TearDown() override { retries_.reset(); }

  // Clients made within one test share the same transport, so request counts run on across them.
  // With no region given, a client has to learn a bucket's location by lookup, from its cache or
  // from the request.
  std::shared_ptr<Client> MakeClient(std::shared_ptr<credentials::Credentials> creds, bool secure = false,
                                     std::string endpoint = "127.0.0.1:9000", std::string region = "") {
    Result<std::shared_ptr<Client>> c = privateNew(endpoint, std::move(creds), secure, region, BucketLookupAuto);
    // ASSERT_TRUE cannot be used here, because it returns without a value and this function
    // returns a client.
    EXPECT_TRUE(c.ok());
    (*c)->SetCustomTransport(fake_);
    return *c;
  }
  std::shared_ptr<Client> V4Client(bool secure = false, std::string region = "") {
    return MakeClient(credentials::NewStaticV4("varlo-key", "varlo-secret", ""), secure, "127.0.0.1:9000", region);
  }

  static std::string ErrorDoc(const std::string& code, const std::string& region = "") {
    std::string doc = "<Error><Code>" + code + "</Code><Message>m</Message>";
    // The Region element is written only when asked for; the region correction test uses it to
    // name the region to sign for.
    if (!region.empty()) doc += "<Region>" + region + "</Region>";
    return doc + "</Error>";
  }

  std::optional<testing::ShortRetries> retries_;
  std::shared_ptr<FakeTransport> fake_;
};

// The location is filled in so that no lookup request goes out first and uses up a scripted
// answer. Tests that want the lookup or the cache clear it again.
requestMetadata ObjectRequest() {
  requestMetadata md;
  md.bucketName = "bucket";
  md.objectName = "object";
  md.bucketLocation = "us-east-1";
  return md;
}

TEST_F(PipelineTest, MaxRetryBelowOneIsAnArgumentError) {
  auto client = V4Client();
  for (int v : {0, -5}) {
    MaxRetry = v;
    Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(ToErrorResponse(r.error()).Code, "InvalidArgument");
  }
  // The argument check comes before any sending, so the transport has seen nothing for either
  // value.
  EXPECT_TRUE(fake_->Requests().empty());
}

TEST_F(PipelineTest, SlowDownRetriedUntilTheBudgetThenReturnedReadable) {
  MaxRetry = 4;
  // Every attempt gets the same 503, so only the budget can end the loop.
  fake_->SetDefault({503, {}, ErrorDoc("SlowDown"), {}});
  auto client = V4Client();
  Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_TRUE(r.ok()) << r.error().Message();
  // The budget counts attempts, the first one included: a MaxRetry of 4 gives four requests, not
  // five.
  EXPECT_EQ(fake_->Requests().size(), 4u);
  EXPECT_EQ(r->status_code, 503);
  // Running out of attempts on an answered request is not an error of the call. The last 503 comes
  // back as a response, and its body must still be there to yield the code.
  ErrorResponse rec = ToErrorResponse(httpRespToErrorResponse(&*r, "bucket", "object"));
  EXPECT_EQ(rec.Code, "SlowDown");
  closeResponse(*r);
}

TEST_F(PipelineTest, RetriedBodyIsRewoundAndClosedOnce) {
  MaxRetry = 3;
  fake_->Push({500, {}, ErrorDoc("InternalError"), {}});
  // This answer carries no error document, so the status alone has to lead to the third attempt.
  fake_->Push({500, {}, "", {}});
  fake_->Push({200, {}, "", {}});
  // Offers both seeking and closing, so the test can see that the pipeline rewinds the body
  // between attempts and closes it when done. The counter would reveal a close for each attempt.
  class Body final : public io::ReadCloser, public io::Seeker {
   public:
    io::ReadResult Read(char* b, size_t n) override { return r.Read(b, n); }
    Result<int64_t> Seek(int64_t o, io::Whence w) override { return r.Seek(o, w); }
    Error Close() override {
      ++closes;
      return Error();
    }
    io::BytesReader r{"payload bytes"};
    int closes = 0;
  };
  auto body = std::make_shared<Body>();
  requestMetadata md = ObjectRequest();
  md.contentBody = body;
  md.contentLength = 13;
  auto client = V4Client(true);
  Result<http::Response> r = client->executeMethod(context::Background(), "PUT", md);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status_code, 200);
  auto seen = fake_->Requests();
  ASSERT_EQ(seen.size(), 3u);
  // Without a rewind the second and third requests would find the reader at its end and send
  // nothing.
  for (const auto& s : seen) EXPECT_EQ(s.body, "payload bytes");
  EXPECT_EQ(body->closes, 1);
}

TEST_F(PipelineTest, BodyThatCannotSeekIsTriedOnce) {
  // Implements Reader alone. With no way to go back to the start, a second attempt could not send
  // the same six bytes.
  class Stream final : public io::Reader {
   public:
    io::ReadResult Read(char* b, size_t n) override { return r.Read(b, n); }
    io::BytesReader r{"stream"};
  };
  fake_->SetDefault({503, {}, ErrorDoc("SlowDown"), {}});
  requestMetadata md = ObjectRequest();
  md.contentBody = std::make_shared<Stream>();
  md.contentLength = 6;
  auto client = V4Client(true);
  Result<http::Response> r = client->executeMethod(context::Background(), "PUT", md);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status_code, 503);
  // The same answer is retried in the tests above, so it is the body that limits this call to one
  // attempt. The 503 is still returned as a response.
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

TEST_F(PipelineTest, TransportFailuresRetriedOrFinal) {
  MaxRetry = 3;
  auto closed = Error::From(URLError("Get", "http://127.0.0.1:9000/bucket/object", TransportErrorKind::kConnectionClosed,
                                     Error::New("Connection closed by foreign host x. Retry again.")));
  // The status of 0 goes with an error in place of an answer, so the attempt fails in the
  // transport itself.
  fake_->SetDefault({0, {}, "", closed});
  auto client = V4Client();
  Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Message().find("Connection closed by foreign host"), std::string::npos);
  // Three attempts again, but with no response to hand back the call ends in an error, and the
  // transport's message is kept in it.
  EXPECT_EQ(fake_->Requests().size(), 3u);

  // A certificate failure would repeat on each attempt, so it counts as final: three requests
  // before and one now make four.
  auto tls = Error::From(URLError("Get", "https://h/", TransportErrorKind::kTLS, Error::New("tls: bad certificate")));
  fake_->SetDefault({0, {}, "", tls});
  r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fake_->Requests().size(), 4u);  // one more, not retried

  auto [ctx, cancel] = context::Background().WithCancel();
  // Cancelled before the call, so even the first attempt must not start, although the default
  // answer is one that would be retried.
  cancel();
  fake_->SetDefault({503, {}, ErrorDoc("SlowDown"), {}});
  r = client->executeMethod(ctx, "GET", ObjectRequest());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fake_->Requests().size(), 4u);  // nothing sent for an ended context
}

TEST_F(PipelineTest, RegionCorrectionResignsForTheNamedRegion) {
  fake_->Push({400, {}, ErrorDoc("AuthorizationHeaderMalformed", "eu-west-1"), {}});
  fake_->Push({200, {}, "", {}});
  auto client = V4Client();
  // Seeding the cache saves the lookup request and makes the first attempt sign for a region the
  // server then rejects.
  client->bucketLocCache().Set("bucket", "us-east-1");
  requestMetadata md = ObjectRequest();
  // The correction applies only when the request does not state a location itself; the second half
  // of this test shows the other case.
  md.bucketLocation.clear();
  Result<http::Response> r = client->executeMethod(context::Background(), "GET", md);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status_code, 200);
  auto seen = fake_->Requests();
  ASSERT_EQ(seen.size(), 2u);
  // The region is part of the credential scope in the Authorization header, so this text shows
  // which region each attempt was signed for.
  EXPECT_NE(seen[0].header.Get("Authorization").find("/us-east-1/s3/aws4_request"), std::string::npos);
  EXPECT_NE(seen[1].header.Get("Authorization").find("/eu-west-1/s3/aws4_request"), std::string::npos);
  // The corrected region replaces the seeded one, so later requests for the bucket start with the
  // right signature.
  EXPECT_EQ(client->bucketLocCache().Get("bucket").first, "eu-west-1");

  // Not corrected with a given location, nor on a client with a region.
  fake_->Push({400, {}, ErrorDoc("AuthorizationHeaderMalformed", "ap-south-1"), {}});
  r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status_code, 400);
  EXPECT_EQ(fake_->Requests().size(), 3u);
  // The refused request named ap-south-1, but without a correction the cache keeps what it had.
  EXPECT_EQ(client->bucketLocCache().Get("bucket").first, "eu-west-1");
}

TEST_F(PipelineTest, ErrorBodyIsBounded) {
  // The document comes first and the padding after it, so cutting at the limit removes only spaces
  // and the code can still be parsed.
  std::string huge = ErrorDoc("AccessDenied") + std::string(3 * maxErrorBodyBytes, ' ');
  fake_->Push({403, {}, huge, {}});
  auto client = V4Client();
  Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_TRUE(r.ok());
  Result<std::string> kept = io::ReadAll(*r->body);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(static_cast<int64_t>(kept->size()), maxErrorBodyBytes);
  // The bounded copy is held in memory. ReadAll has just drained it, so it must be rewound before
  // the error document can be read again.
  auto* mem = dynamic_cast<io::BytesReader*>(r->body.get());
  ASSERT_NE(mem, nullptr);
  ASSERT_TRUE(mem->Seek(0, io::Whence::kStart).ok());
  EXPECT_EQ(ToErrorResponse(httpRespToErrorResponse(&*r, "bucket", "object")).Code, "AccessDenied");
}

TEST_F(PipelineTest, ContextMetadataAfterSigning) {
  fake_->Push({200, {}, "", {}});
  auto client = V4Client();
  // The user name is set twice with other metadata in between; the later value, "admin", has to be
  // the one sent.
  context::Context ctx = context::WithUserNameMetadata(context::Background(), "varlo.system.user");
  ctx = context::WithMetadata(ctx, {{"x-varlo-span", "s1"}, {"authorization", "stolen"}});
  ctx = context::WithUserNameMetadata(ctx, "admin");
  Result<http::Response> r = client->executeMethod(ctx, "GET", ObjectRequest());
  ASSERT_TRUE(r.ok());
  auto seen = fake_->Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header.Get("X-Varlo-User"), "admin");
  std::string auth = seen[0].header.Get("Authorization");
  // The metadata also holds an authorization entry, which must not replace the signature.
  EXPECT_TRUE(auth.starts_with("AWS4-HMAC-SHA256")) << auth;
  // The Authorization header lists the signed header names. Finding no x-varlo name there shows
  // that the context metadata was added after signing and is not covered by it.
  EXPECT_EQ(auth.find("x-varlo"), std::string::npos) << auth;
}

TEST_F(PipelineTest, Redirects) {
  auto client = V4Client();
  auto hop = [](int status, std::string to) { return FakeAnswer{status, {{"Location", std::move(to)}}, "", {}}; };
  // Four redirects are followed, each hop signed afresh for its own host.
  fake_->Push(hop(307, "http://127.0.0.2:9000/bucket/object"));
  fake_->Push(hop(302, "http://127.0.0.3:9000/bucket/object"));
  fake_->Push(hop(301, "object?x=1"));
  fake_->Push(hop(308, "http://127.0.0.4:9000/bucket/object"));
  fake_->Push({200, {}, "done", {}});
  Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->status_code, 200);
  auto seen = fake_->Requests();
  // The original request and four followed redirects make five.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].host, "127.0.0.2:9000");
  EXPECT_EQ(seen[3].url, "http://127.0.0.3:9000/bucket/object?x=1");
  for (size_t i = 1; i < seen.size(); ++i) {
    // The signature covers host and query, so a header carried over from the previous hop would
    // not be valid. The third hop changes only the query, the others the host.
    EXPECT_NE(seen[i].header.Get("Authorization"), seen[i - 1].header.Get("Authorization"));
    EXPECT_TRUE(seen[i].header.Get("Authorization").starts_with("AWS4-HMAC-SHA256"));
    EXPECT_EQ(seen[i].header.Get("User-Agent"), seen[0].header.Get("User-Agent"));
  }
  // The client's own endpoint has moved to the host that finally answered, so its next request
  // starts there.
  EXPECT_EQ(client->EndpointURL().String(), "http://127.0.0.4:9000");
  closeResponse(*r);

  // The fifth redirect is refused, and not retried.
  for (int i = 0; i < 5; ++i) fake_->Push(hop(307, "http://127.0.0.4:9000/bucket/object"));
  r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Message().find("stopped after 5 redirects"), std::string::npos);
  // Five more requests: the first and four followed ones. The fifth answer is refused without
  // sending anything, and all five scripted answers are used up.
  EXPECT_EQ(fake_->Requests().size(), 10u);

  // https never goes on over plain http.
  auto secure = V4Client(true);
  fake_->Push(hop(307, "http://127.0.0.1:9000/bucket/object"));
  r = secure->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Message().find("refusing to follow a redirect from https to http"), std::string::npos);
  // Only the https request itself was sent. The refusal comes before the next hop, and the
  // endpoint keeps its scheme.
  EXPECT_EQ(fake_->Requests().size(), 11u);
  EXPECT_EQ(secure->EndpointURL().scheme, "https");

  // A PUT answered 302 is not replayed as a GET: the answer comes back.
  requestMetadata put = ObjectRequest();
  put.contentBody = std::make_shared<io::BytesReader>("data");
  put.contentLength = 4;
  fake_->Push(hop(302, "http://127.0.0.9:9000/elsewhere"));
  r = client->executeMethod(context::Background(), "PUT", put);
  ASSERT_TRUE(r.ok());
  // The redirect is an ordinary response for the caller here, and the count below shows that the
  // Location host was never contacted.
  EXPECT_EQ(r->status_code, 302);
  EXPECT_EQ(fake_->Requests().size(), 12u);

  // Version 2 cannot re-sign.
  auto v2 = MakeClient(credentials::NewStatic("k", "s", "", credentials::SignatureV2));
  fake_->Push(hop(307, "http://127.0.0.2:9000/bucket/object"));
  r = v2->executeMethod(context::Background(), "GET", ObjectRequest());
  // Unlike the PUT above, this redirect ends in an error and not in a returned response.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Message().find("signature V2 cannot support redirection"), std::string::npos);
}

TEST_F(PipelineTest, TraceGoldenAndBodyStillReadable) {
  auto client = V4Client();
  client->SetAppInfo("dorvu-ctl", "0.1.0");
  std::ostringstream out;
  client->TraceOn(&out);
  fake_->Push({200, {{"X-Amz-Request-Id", "r1"}}, "object data", {}});
  fake_->Push({404, {{"Content-Type", "application/xml"}}, ErrorDoc("NoSuchKey"), {}});
  Result<http::Response> ok = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_TRUE(ok.ok());
  Result<http::Response> missing = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_TRUE(missing.ok());
  // The trace has already written this error document, yet the caller must be able to read it in
  // full.
  EXPECT_EQ(ToErrorResponse(httpRespToErrorResponse(&*missing, "bucket", "object")).Code, "NoSuchKey");
  // Read only after both calls, which shows that tracing a successful answer leaves its body
  // unread for the caller.
  Result<std::string> data = io::ReadAll(*ok->body);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, "object data");

  std::string trace = out.str();
  // Dates and signatures vary: compare with them masked.
  auto mask = [](std::string s, const std::string& key, size_t len) {
    for (size_t p = s.find(key); p != std::string::npos; p = s.find(key, p + 1)) s.replace(p + key.size(), len, len, '#');
    return s;
  };
  trace = mask(trace, "X-Amz-Date: ", 16);
  trace = mask(trace, "Credential=**REDACTED**/", 8);
  const std::string ua = "User-Agent: Vessa (linux; amd64) " + std::string(libraryUserAgentToken) + " dorvu-ctl/0.1.0\r\n";
  const std::string auth =
      "Authorization: AWS4-HMAC-SHA256 Credential=**REDACTED**/########/us-east-1/s3/aws4_request, "
      "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature=**REDACTED**\r\n";
  const std::string req =
      "GET /bucket/object HTTP/1.1\r\nHost: 127.0.0.1:9000\r\n" + auth + ua +
      "X-Amz-Content-Sha256: UNSIGNED-PAYLOAD\r\nX-Amz-Date: ################\r\n\r\n";
  // The two answers are traced differently. The 200 shows its status line and headers only, while
  // the 404 also shows an empty line and its document. Object data thus stays out of the trace.
  const std::string want =
      "---------START-HTTP---------\n" + req + "HTTP/1.1 200 OK\r\nX-Amz-Request-Id: r1\r\n" +
      "---------END-HTTP---------\n" + "---------START-HTTP---------\n" + req +
      "HTTP/1.1 404 Not Found\r\nContent-Type: application/xml\r\n\r\n" + ErrorDoc("NoSuchKey") +
      "---------END-HTTP---------\n";
  EXPECT_EQ(trace, want);
  // Searches the raw output rather than the masked copy, so the masking cannot hide a leaked
  // access key.
  EXPECT_EQ(out.str().find("varlo-key"), std::string::npos);

  client->TraceOff();
  fake_->Push({200, {}, "", {}});
  ASSERT_TRUE(client->executeMethod(context::Background(), "GET", ObjectRequest()).ok());
  // Masking kept the length, so want.size() is where the old trace ends, and the search covers
  // only what was written after TraceOff.
  EXPECT_EQ(out.str().find("START-HTTP", want.size()), std::string::npos);
}

TEST_F(PipelineTest, TraceWriteFailureFailsTheRequest) {
  auto client = V4Client();
  std::ostringstream out;
  // With badbit set beforehand every write to the stream fails, so the trace cannot be written.
  out.setstate(std::ios::badbit);
  client->TraceOn(&out);
  fake_->Push({200, {}, "", {}});
  Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_FALSE(r.ok());
  // The server answered 200, but the failed trace turns the call into an error, and that error is
  // not retried.
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

TEST_F(PipelineTest, BucketLocation) {
  struct Case {
    FakeAnswer answer;
    std::string want;  // "" : an error, nothing cached
  };
  const std::string ns = " xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"";
  // An empty constraint means us-east-1, and the old name EU stands for eu-west-1. Access denied
  // also falls back to us-east-1, while a missing bucket or broken XML gives an error.
  const Case cases[] = {
      {{200, {}, "<LocationConstraint" + ns + "/>", {}}, "us-east-1"},
      {{200, {}, "<LocationConstraint" + ns + ">EU</LocationConstraint>", {}}, "eu-west-1"},
      {{200, {}, "<LocationConstraint>ap-south-1</LocationConstraint>", {}}, "ap-south-1"},
      {{403, {}, ErrorDoc("AccessDenied"), {}}, "us-east-1"},
      {{404, {}, ErrorDoc("NoSuchBucket"), {}}, ""},
      {{200, {}, "<Location", {}}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new client brings an empty cache, so each case has to ask the server.
    auto client = V4Client();
    fake_->Push(c.answer);
    std::string bucket = "bucket" + std::to_string(n++);
    Result<std::string> loc = client->GetBucketLocation(bucket);
    auto seen = fake_->Requests();
    // Each case sends one request, so n, already raised for the bucket name, is also the expected
    // total.
    ASSERT_EQ(seen.size(), static_cast<size_t>(n));
    EXPECT_EQ(seen.back().url, "http://127.0.0.1:9000/" + bucket + "/?location=");
    // The location is not known yet, so the lookup itself is signed for us-east-1.
    EXPECT_NE(seen.back().header.Get("Authorization").find("/us-east-1/s3/aws4_request"), std::string::npos);
    // Over plain http the hash of the empty body is sent; the https client further down sends
    // UNSIGNED-PAYLOAD instead.
    EXPECT_EQ(seen.back().header.Get("X-Amz-Content-Sha256"), emptySHA256Hex);
    if (c.want.empty()) {
      EXPECT_FALSE(loc.ok());
      // A failed lookup leaves no entry, so the next call asks again instead of repeating a wrong
      // answer.
      EXPECT_FALSE(client->bucketLocCache().Get(bucket).second);
      continue;
    }
    ASSERT_TRUE(loc.ok()) << loc.error().Message();
    EXPECT_EQ(*loc, c.want);
    // Served from the cache the second time.
    Result<std::string> again = client->GetBucketLocation(bucket);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, c.want);
    EXPECT_EQ(fake_->Requests().size(), static_cast<size_t>(n));
  }

  // A client with a region never asks, whatever the lookup style.
  auto regional = V4Client(false, "eu-central-1");
  size_t before = fake_->Requests().size();
  Result<std::string> loc = regional->GetBucketLocation("bucket");
  ASSERT_TRUE(loc.ok());
  EXPECT_EQ(*loc, "eu-central-1");
  EXPECT_EQ(fake_->Requests().size(), before);
  // A malformed bucket name is refused before a request is made, which the unchanged count below
  // confirms.
  EXPECT_FALSE(V4Client()->GetBucketLocation("Bad_Bucket!").ok());
  EXPECT_EQ(fake_->Requests().size(), before);

  // Virtual-host clients still ask in path style on the endpoint host.
  Result<std::shared_ptr<Client>> dns =
      privateNew("127.0.0.1:9000", credentials::NewStaticV4("k", "s", ""), true, "", BucketLookupDNS);
  ASSERT_TRUE(dns.ok());
  (*dns)->SetCustomTransport(fake_);
  fake_->Push({200, {}, "<LocationConstraint>ap-south-1</LocationConstraint>", {}});
  ASSERT_TRUE((*dns)->GetBucketLocation("vbucket").ok());
  // The bucket stands in the path although this client was set to put it in the host name.
  EXPECT_EQ(fake_->Requests().back().url, "https://127.0.0.1:9000/vbucket/?location=");
  EXPECT_EQ(fake_->Requests().back().header.Get("X-Amz-Content-Sha256"), "UNSIGNED-PAYLOAD");

  // The pipeline looks the location up once and signs for it.
  auto client = V4Client();
  // One answer for the lookup and two for the object requests. A second lookup would take one of
  // the latter and shift the order checked below.
  fake_->Push({200, {}, "<LocationConstraint>ap-south-1</LocationConstraint>", {}});
  fake_->Push({200, {}, "", {}});
  fake_->Push({200, {}, "", {}});
  requestMetadata md = ObjectRequest();
  md.bucketLocation.clear();
  ASSERT_TRUE(client->executeMethod(context::Background(), "GET", md).ok());
  ASSERT_TRUE(client->executeMethod(context::Background(), "GET", md).ok());
  auto seen = fake_->Requests();
  EXPECT_NE(seen.back().header.Get("Authorization").find("/ap-south-1/s3/aws4_request"), std::string::npos);
  // Counted from the end, the last three requests are the lookup and the two GETs, so the second
  // GET found its location in the cache.
  EXPECT_NE(seen[seen.size() - 3].url.find("?location="), std::string::npos);
  EXPECT_EQ(seen[seen.size() - 2].url, "http://127.0.0.1:9000/bucket/object");
}

}  // namespace
}  // namespace dorvu::s3
