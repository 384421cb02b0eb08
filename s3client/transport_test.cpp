// The transport and the request pipeline on the wire, against the scripted
// HTTP/1.1 server: connection reuse, the headers that go out, bodies, retries,
// cancellation, region correction, redirects, trace, TLS and the pool under
// concurrent use.
#include "s3client/transport.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "common/utils/context/metadata.h"
#include "s3client/api.h"
#include "s3client/api_internal.h"
#include "s3client/event_stream_test_util.h"
#include "s3client/get_object.h"
#include "s3client/retry.h"
#include "s3client/retry_test_util.h"
#include "s3client/select.h"
#include "s3client/utils.h"
#include "tests/fixtures/s3/scripted_server.h"

namespace dorvu::s3 {
namespace {

using fixtures::RecordedRequest;
using fixtures::ScriptedAnswer;
using fixtures::ScriptedServer;
using namespace std::chrono_literals;

// The guard is far above the idle bounds set in these tests (200 to 5000 ms) and well below the
// transport's default idle bound of 60 s. A call that ended merely because the default bound ran
// out would therefore overrun it and count as a failure.
constexpr auto kGuard = 20s;

std::string ErrorDoc(const std::string& code, const std::string& region = "") {
  std::string doc = "<Error><Code>" + code + "</Code><Message>m</Message>";
  if (!region.empty()) doc += "<Region>" + region + "</Region>";
  // The Region element appears just when a region is given, so a plain error document offers the
  // client nothing to correct its region with.
  return doc + "</Error>";
}

// Content-Length need not be among the headers: the server adds it itself, as the whole-trace
// comparison shows, where an answer given one header goes out with two.
ScriptedAnswer Answer(int status, std::string body = "", std::vector<std::pair<std::string, std::string>> h = {}) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = std::move(h);
  return a;
}

requestMetadata ObjectRequest(std::string object = "object") {
  requestMetadata md;
  md.bucketName = "bucket";
  md.objectName = std::move(object);
  // Presetting the location spares the request a bucket location lookup, which would reach the
  // server as one more recorded request and upset the counts. Tests that want the location cache
  // clear this field.
  md.bucketLocation = "us-east-1";
  return md;
}

// A readable, non-seekable stream.
class Stream final : public io::Reader {
 public:
  explicit Stream(std::string data) : r_(std::move(data)) {}
  // Read alone is passed on. The wrapped reader can be rewound, but the class does not derive from
  // io::Seeker, so the request code cannot rewind it and has to treat the body as good for one
  // attempt.
  io::ReadResult Read(char* b, size_t n) override { return r_.Read(b, n); }

 private:
  io::BytesReader r_;
};

// The scope and signature of a Version 4 Authorization value.
std::string SignedHeadersOf(const std::string& auth) {
  size_t p = auth.find("SignedHeaders=");
  if (p == std::string::npos) return "";
  size_t e = auth.find(',', p);
  // 14 is the length of "SignedHeaders=". For "SignedHeaders=host;x-amz-date, Signature=ab", p is
  // 0 and the comma is at 29, so 29 - 0 - 14 = 15 characters are taken: "host;x-amz-date". Without
  // a comma the value runs to the end of the string.
  return auth.substr(p + 14, e == std::string::npos ? std::string::npos : e - p - 14);
}

// Each test gets a new server and a new transport, so connection numbers start at 1 and the pool
// counters at 0. The exact numbers the tests expect depend on that.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    retries_.emplace(std::chrono::microseconds(200), std::chrono::milliseconds(5));
    server_ = ScriptedServer::Start();
    ASSERT_NE(server_, nullptr);
    TransportOptions o;
    // Proxy variables set on the machine that runs the tests must not decide where these requests
    // go.
    o.proxy_from_environment = false;
    Result<std::shared_ptr<RoundTripper>> t = NewTransport(o);
    ASSERT_TRUE(t.ok());
    transport_ = *t;
  }
  // Ends the shortened retry settings as part of the test, before the members are destroyed. Left
  // to the destructor, retries_ would go last, since members are destroyed in reverse order of
  // declaration.
  void TearDown() override { retries_.reset(); }

  // An empty endpoint means the fixture's server. Clients made here share transport_, so they draw
  // on one connection pool and its counters cover them all. A failure is reported with EXPECT
  // because gtest's ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  std::shared_ptr<Client> MakeClient(std::shared_ptr<credentials::Credentials> creds, bool secure = false,
                                     std::string endpoint = "") {
    Result<std::shared_ptr<Client>> c = privateNew(endpoint.empty() ? server_->Endpoint() : endpoint,
                                                   std::move(creds), secure, "", BucketLookupAuto);
    EXPECT_TRUE(c.ok()) << c.error().Message();
    if (!c.ok()) return nullptr;
    (*c)->SetCustomTransport(transport_);
    return *c;
  }
  std::shared_ptr<Client> V4Client() { return MakeClient(credentials::NewStaticV4("varlo-key", "varlo-secret", "")); }

  // Runs one request and releases its answer; the status, or 0 on failure.
  int Run(Client& c, std::string_view method, requestMetadata md, Error* err = nullptr,
          const context::Context& ctx = context::Background()) {
    Result<http::Response> r = c.executeMethod(ctx, method, std::move(md));
    if (!r.ok()) {
      // Written on failure and left alone on success, so a test that reuses one Error for several
      // runs clears it in between; otherwise an old message could satisfy the next check.
      if (err) *err = r.error();
      return 0;
    }
    // The status is copied out before the response is released. Releasing matters to the tests
    // that count connections: a body left open would keep its connection out of the pool and make
    // the next request open another.
    int status = r->status_code;
    closeResponse(*r);
    return status;
  }

  std::optional<testing::ShortRetries> retries_;
  std::unique_ptr<ScriptedServer> server_;
  std::shared_ptr<RoundTripper> transport_;
};

TEST_F(WireTest, SequentialRequestsShareOneConnectionAndSendOnlyOurHeaders) {
  auto client = V4Client();
  server_->SetDefault(Answer(200, "hello"));
  ASSERT_EQ(Run(*client, "GET", ObjectRequest()), 200);
  // An answer to HEAD has no body even when its headers announce a length. The transport must take
  // the exchange as ended at the headers, or the POST below could not use the same connection.
  ASSERT_EQ(Run(*client, "HEAD", ObjectRequest()), 200);
  requestMetadata post = ObjectRequest();
  post.queryValues["uploads"] = {""};
  // Large uploads are what curl by itself announces with Expect: 100-continue, and a POST is what
  // it labels with a form Content-Type. A 2 MiB POST thus gives the header checks below something
  // to catch.
  post.contentBody = std::make_shared<io::BytesReader>(std::string(2 << 20, 'p'));
  post.contentLength = 2 << 20;
  ASSERT_EQ(Run(*client, "POST", post), 200);
  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const RecordedRequest& r : seen) {
    SCOPED_TRACE(r.method);
    // The server numbers connections from 1 in the order they are opened, so 1 for all three
    // requests means the first connection was reused twice. The handle count at the end confirms
    // the same from the client's side.
    EXPECT_EQ(r.connection, 1);
    EXPECT_EQ(r.version, "HTTP/1.1");
    for (const char* h : {"Accept", "Expect", "Accept-Encoding", "Content-Type", "Transfer-Encoding"}) {
      EXPECT_FALSE(r.HasHeader(h)) << h;
    }
    EXPECT_EQ(r.Header("Host"), server_->Endpoint());
    EXPECT_EQ(r.headers.front().first, "Host");
    EXPECT_TRUE(r.Header("Authorization").starts_with("AWS4-HMAC-SHA256 Credential=varlo-key/"));
  }
  EXPECT_EQ(seen[0].target, "/bucket/object");
  // A query key with an empty value keeps its equals sign. The canonical form that Signature
  // Version 4 signs has it too, so the target and the signed string agree.
  EXPECT_EQ(seen[2].target, "/bucket/object?uploads=");
  EXPECT_EQ(seen[2].body.size(), size_t{2} << 20);
  EXPECT_EQ(seen[2].Header("Content-Length"), std::to_string(2 << 20));
  EXPECT_EQ(TransportPoolStats(*transport_).handles_created, 1);
}

TEST_F(WireTest, PathsGoOutAsSigned) {
  auto client = V4Client();
  // The three names cover characters that must be escaped, dot segments, and UTF-8 bytes. Curl
  // normally collapses dot segments, which would turn the second path into /bucket/x/y while the
  // signature still covered the long form. The escape \xa9 ends where it does because the t after
  // it is not a hex digit.
  for (const char* name : {"a b+c%d", "dir/../x/./y", "f\xc3\xa9te"}) {
    ASSERT_EQ(Run(*client, "GET", ObjectRequest(name)), 200);
  }
  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/bucket/a%20b%2Bc%25d");
  EXPECT_EQ(seen[1].target, "/bucket/dir/../x/./y");
  EXPECT_EQ(seen[2].target, "/bucket/f%C3%A9te");
}

TEST_F(WireTest, BodyLengths) {
  auto client = V4Client();
  // Length 0: no body, announced as such.
  requestMetadata empty = ObjectRequest();
  empty.objectName.clear();
  empty.contentBody = std::make_shared<io::BytesReader>("not sent");
  // The length decides, not the reader: the reader holds eight bytes, yet a length of 0 means none
  // of them may reach the wire.
  empty.contentLength = 0;
  ASSERT_EQ(Run(*client, "PUT", empty), 200);
  // Unknown length: chunked transfer encoding.
  requestMetadata unknown = ObjectRequest();
  unknown.contentBody = std::make_shared<io::BytesReader>(std::string(100000, 'u'));
  // -1 stands for an unknown length. The total cannot be announced, so the checks below expect
  // chunked encoding and no Content-Length, two framings that HTTP/1.1 does not let a sender
  // combine.
  unknown.contentLength = -1;
  ASSERT_EQ(Run(*client, "PUT", unknown), 200);
  // A streamed object PUT over plain HTTP: chunk-signed, decodable.
  requestMetadata put = ObjectRequest();
  put.contentBody = std::make_shared<io::BytesReader>(std::string(70000, 's'));
  put.contentLength = 70000;
  ASSERT_EQ(Run(*client, "PUT", put), 200);

  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Header("Content-Length"), "0");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_TRUE(seen[1].chunked);
  EXPECT_FALSE(seen[1].HasHeader("Content-Length"));
  EXPECT_EQ(seen[1].body, std::string(100000, 'u'));
  EXPECT_EQ(seen[2].Header("X-Amz-Content-Sha256"), "STREAMING-AWS4-HMAC-SHA256-PAYLOAD");
  // A chunk-signed body is longer on the wire than its payload, because each chunk carries a size
  // and a signature. This header gives the payload size, 70000, which the server's decoded body
  // must match.
  EXPECT_EQ(seen[2].Header("X-Amz-Decoded-Content-Length"), "70000");
  EXPECT_EQ(seen[2].decode_error, "");
  EXPECT_EQ(seen[2].decoded_body, std::string(70000, 's'));
  // In chunks of 64 KiB, 70000 bytes make one chunk of 65536 and one of 4464. The empty chunk that
  // closes the stream is signed as well, which gives three signatures.
  EXPECT_EQ(seen[2].chunk_signatures.size(), 3u);
}

TEST_F(WireTest, RetriesResendTheSameBytesAndReturnTheLastAnswerReadable) {
  // MaxRetry counts attempts in all, not repeats after the first: 4 here means the server sees
  // four requests.
  MaxRetry = 4;
  auto client = V4Client();
  server_->SetDefault(Answer(503, ErrorDoc("SlowDown")));
  requestMetadata md = ObjectRequest();
  md.queryValues["uploads"] = {""};
  md.contentBody = std::make_shared<io::BytesReader>("the same payload");
  md.contentLength = 16;
  Result<http::Response> r = client->executeMethod(context::Background(), "POST", md);
  // Running out of attempts on an error status is still a successful call: the last 503 comes back
  // as a response, and its body must be unread so that the error code can be parsed from it.
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->status_code, 503);
  EXPECT_EQ(ToErrorResponse(httpRespToErrorResponse(&*r, "bucket", "object")).Code, "SlowDown");
  closeResponse(*r);
  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 4u);
  for (const RecordedRequest& s : seen) {
    EXPECT_EQ(s.body, "the same payload");
    EXPECT_EQ(s.connection, 1);  // the error bodies were drained, the connection kept
  }

  // A body that cannot be rewound gets one attempt.
  server_->Reset();
  requestMetadata once = ObjectRequest();
  once.contentBody = std::make_shared<Stream>("stream");
  once.contentLength = 6;
  // Reset clears the recorded requests but keeps the default answer, so this request meets the
  // same 503 that was retried above. The lone request therefore comes from the body, not from a
  // different answer.
  EXPECT_EQ(Run(*client, "POST", once), 503);
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(WireTest, CutAnswerIsRetriedAsAConnectionClosedByTheHost) {
  MaxRetry = 3;
  auto client = V4Client();
  ScriptedAnswer closed;
  // The server records the request and then closes without sending a byte, so the client sees a
  // closed connection instead of a status. All three attempts allowed by MaxRetry show up in the
  // count.
  closed.close_before_answer = true;
  server_->SetDefault(closed);
  Error err;
  EXPECT_EQ(Run(*client, "GET", ObjectRequest(), &err), 0);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("Connection closed by foreign host"), std::string::npos) << err.Message();
  EXPECT_TRUE(isHTTPReqErrorRetryable(err));
  EXPECT_EQ(server_->Requests().size(), 3u);

  // A success body cut short reaches the reader as an error, not as the end.
  server_->Reset();
  ScriptedAnswer cut = Answer(200, std::string(100000, 'c'));
  cut.cut_after = 5000;
  server_->Push(cut);
  Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  // The headers arrive whole, so the request itself succeeds. The cut comes after 5000 of 100000
  // body bytes, and just the reader can notice it; were it taken for the end, a truncated object
  // would pass as complete.
  ASSERT_TRUE(r.ok());
  Result<std::string> body = io::ReadAll(*r->body);
  EXPECT_FALSE(body.ok());
  closeResponse(*r);
}

TEST_F(WireTest, CancelledContextEndsAtOnceAndIsNotRetried) {
  auto client = V4Client();
  ScriptedAnswer slow = Answer(200);
  // A delay of 60 s is longer than the guard, so a prompt end has to come from the cancellation
  // and not from the answer.
  slow.delay_ms = 60000;
  server_->SetDefault(slow);
  auto [ctx, cancel] = context::Background().WithCancel();
  // Waiting until the server has recorded the request makes the cancellation land in the middle of
  // the exchange rather than before it starts. The cancel function is a structured binding, hence
  // the init-capture that copies it into the lambda.
  std::thread canceller([&, cancel = cancel] {
    if (server_->WaitForRequests(1, kGuard)) cancel();
  });
  Error err;
  EXPECT_EQ(Run(*client, "GET", ObjectRequest(), &err, ctx), 0);
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable would terminate the process.
  canceller.join();
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("context canceled"), std::string::npos) << err.Message();
  EXPECT_FALSE(isHTTPReqErrorRetryable(err));
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(WireTest, RegionCorrectionResignsForTheNamedRegion) {
  auto client = V4Client();
  // The cache is given the region the server will reject, and the request's own location is
  // cleared so that the cached one is used. The 400 names eu-west-1, and the second attempt must
  // carry that region in its credential scope.
  client->bucketLocCache().Set("bucket", "us-east-1");
  server_->Push(Answer(400, ErrorDoc("AuthorizationHeaderMalformed", "eu-west-1")));
  server_->Push(Answer(200));
  requestMetadata md = ObjectRequest();
  md.bucketLocation.clear();
  ASSERT_EQ(Run(*client, "GET", md), 200);
  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].Header("Authorization").find("/us-east-1/s3/aws4_request"), std::string::npos);
  EXPECT_NE(seen[1].Header("Authorization").find("/eu-west-1/s3/aws4_request"), std::string::npos);
}

TEST_F(WireTest, Redirects) {
  auto client = V4Client();
  const std::string self = "http://" + server_->Endpoint();
  // Four redirects and the final answer make five requests, the longest chain that still succeeds:
  // in the next case the fifth redirect ends the request.
  for (int i = 0; i < 4; ++i) server_->Push(Answer(307, "", {{"Location", self + "/bucket/hop" + std::to_string(i)}}));
  server_->Push(Answer(200, "arrived"));
  ASSERT_EQ(Run(*client, "GET", ObjectRequest()), 200);
  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 5u);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].target, "/bucket/hop" + std::to_string(i - 1));
    // The path is part of what is signed, so each hop needs a signature of its own. An equal
    // Authorization would mean the old one had been carried over to a new path.
    EXPECT_NE(seen[i].Header("Authorization"), seen[i - 1].Header("Authorization"));
  }

  server_->Reset();
  for (int i = 0; i < 5; ++i) server_->Push(Answer(302, "", {{"Location", self + "/bucket/again"}}));
  Error err;
  EXPECT_EQ(Run(*client, "GET", ObjectRequest(), &err), 0);
  EXPECT_NE(err.Message().find("stopped after 5 redirects"), std::string::npos) << err.Message();
  // The first request and four followed hops make five. The fifth redirect answer is where the
  // client stops, so no sixth request goes out.
  EXPECT_EQ(server_->Requests().size(), 5u);

  // A PUT answered 302 is not replayed as a GET.
  server_->Reset();
  server_->Push(Answer(302, "", {{"Location", self + "/bucket/elsewhere"}}));
  requestMetadata put = ObjectRequest();
  put.contentBody = std::make_shared<io::BytesReader>("data");
  put.contentLength = 4;
  // The 302 itself is handed back as the result. The GET above followed the same status, so it is
  // the method that makes the difference.
  EXPECT_EQ(Run(*client, "PUT", put), 302);
  ASSERT_TRUE(server_->WaitForRequests(1, kGuard));
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].method, "PUT");

  // Version 2 cannot sign the next hop.
  server_->Reset();
  auto v2 = MakeClient(credentials::NewStatic("k", "s", "", credentials::SignatureV2));
  server_->Push(Answer(307, "", {{"Location", self + "/bucket/v2"}}));
  err = Error();
  EXPECT_EQ(Run(*v2, "GET", ObjectRequest(), &err), 0);
  EXPECT_NE(err.Message().find("signature V2 cannot support redirection"), std::string::npos) << err.Message();
  EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(WireTest, TraceShowsTheWireWithoutSecretsAndKeepsTheBody) {
  auto client = MakeClient(credentials::NewStaticV4("varlo-key", "varlo-secret", "varlo-session-token"));
  std::ostringstream out;
  client->TraceOn(&out);
  server_->Push(Answer(200, "object data", {{"X-Amz-Request-Id", "r1"}}));
  server_->Push(Answer(404, ErrorDoc("NoSuchKey"), {{"Content-Type", "application/xml"}}));
  requestMetadata md = ObjectRequest();
  md.customHeader.Set("X-Amz-Server-Side-Encryption-Customer-Key", "c2EagyO6ZUrhjF==");
  // This body stays unread until the second request has been made and the trace written. Reading
  // it last shows that tracing neither consumed it nor let the other exchange disturb it.
  Result<http::Response> ok = client->executeMethod(context::Background(), "GET", md);
  ASSERT_TRUE(ok.ok());
  Result<http::Response> missing = client->executeMethod(context::Background(), "GET", md);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(ToErrorResponse(httpRespToErrorResponse(&*missing, "bucket", "object")).Code, "NoSuchKey");
  Result<std::string> data = io::ReadAll(*ok->body);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, "object data");

  std::string trace = out.str();
  for (const char* secret : {"varlo-key", "varlo-session-token", "c2EagyO6ZUrhjF=="}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  }
  // Mask what changes from run to run, then compare whole.
  auto mask_line_value = [](std::string s, const std::string& name) {
    // The search moves on from p + 1, past the match just handled, so the loop advances although
    // the name is still in the string after its value has been replaced.
    for (size_t p = s.find(name); p != std::string::npos; p = s.find(name, p + 1)) {
      size_t e = s.find("\r\n", p);
      s.replace(p + name.size(), e - p - name.size(), "#");
    }
    return s;
  };
  trace = mask_line_value(trace, "X-Amz-Date: ");
  // This name also matches inside X-Amz-Date, whose value is already masked by then; replacing #
  // with # changes nothing.
  trace = mask_line_value(trace, "Date: ");
  trace = mask_line_value(trace, "Host: ");
  trace = mask_line_value(trace, "User-Agent: ");
  for (size_t p = trace.find("REDACTED**/"); p != std::string::npos; p = trace.find("REDACTED**/", p + 1)) {
    trace.replace(p + 11, 8, "########");
  }
  const std::string req =
      "GET /bucket/object HTTP/1.1\r\n"
      "Host: #\r\n"
      "Authorization: AWS4-HMAC-SHA256 Credential=**REDACTED**/########/us-east-1/s3/aws4_request, "
      "SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token;"
      "x-amz-server-side-encryption-customer-key, Signature=**REDACTED**\r\n"
      "User-Agent: #\r\n"
      "X-Amz-Content-Sha256: UNSIGNED-PAYLOAD\r\n"
      "X-Amz-Date: #\r\n"
      "X-Amz-Security-Token: **REDACTED**\r\n"
      "X-Amz-Server-Side-Encryption-Customer-Key: **REDACTED**\r\n"
      "\r\n";
  // The two answers are traced differently. The 200 shows its head without the blank line or the
  // body, so object data stays out of the trace. The 404 shows the blank line and its error
  // document too. The 11 is the length of "object data".
  const std::string want = "---------START-HTTP---------\n" + req +
                           "HTTP/1.1 200 OK\r\nX-Amz-Request-Id: r1\r\nContent-Length: 11\r\n"
                           "---------END-HTTP---------\n"
                           "---------START-HTTP---------\n" +
                           req + "HTTP/1.1 404 Not Found\r\nContent-Type: application/xml\r\nContent-Length: " +
                           std::to_string(ErrorDoc("NoSuchKey").size()) + "\r\n\r\n" + ErrorDoc("NoSuchKey") +
                           "---------END-HTTP---------\n";
  EXPECT_EQ(trace, want);
  closeResponse(*ok);
  closeResponse(*missing);
}

TEST_F(WireTest, ContextMetadataOnTheWireButNotSigned) {
  auto client = V4Client();
  context::Context ctx = context::WithMetadata(context::Background(), {{"x-varlo-span", "span-1"}});
  ctx = context::WithUserNameMetadata(ctx, "varlo.system.user");
  ASSERT_EQ(Run(*client, "GET", ObjectRequest(), nullptr, ctx), 200);
  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("X-Varlo-User"), "varlo.system.user");
  EXPECT_EQ(seen[0].Header("X-Varlo-Span"), "span-1");
  // The two metadata headers went out, yet they are not in the signed list. A change to them on
  // the way would not invalidate the signature.
  EXPECT_EQ(SignedHeadersOf(seen[0].Header("Authorization")), "host;x-amz-content-sha256;x-amz-date");
}

TEST_F(WireTest, LocationRequestIsPathStyleAndCached) {
  Result<std::shared_ptr<Client>> c =
      privateNew(server_->Endpoint(), credentials::NewStaticV4("k", "s", ""), false, "", BucketLookupDNS);
  ASSERT_TRUE(c.ok());
  (*c)->SetCustomTransport(transport_);
  // "EU" is the old S3 name for the first European region, and the client must turn it into
  // eu-west-1 before using it as a signing region. One answer is enough, because the second lookup
  // comes from the cache.
  server_->Push(Answer(200, "<LocationConstraint>EU</LocationConstraint>"));
  Result<std::string> loc = (*c)->GetBucketLocation("varlods1");
  ASSERT_TRUE(loc.ok()) << loc.error().Message();
  EXPECT_EQ(*loc, "eu-west-1");
  loc = (*c)->GetBucketLocation("varlods1");
  ASSERT_TRUE(loc.ok());
  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 1u);
  // The client was made for DNS-style lookup, which would put the bucket in the host name. The
  // bucket stands in the path and Host is the bare endpoint, so the location request ignores that
  // setting.
  EXPECT_EQ(seen[0].target, "/varlods1/?location=");
  EXPECT_EQ(seen[0].Header("Host"), server_->Endpoint());
}

TEST_F(WireTest, ResponseBodiesArePulledAsTheCallerReads) {
  auto client = V4Client();
  const std::string big(8 << 20, 'b');
  server_->Push(Answer(200, big));
  server_->Push(Answer(200, "after"));
  Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_TRUE(r.ok());
  std::string got;
  char buf[4096];
  for (;;) {
    io::ReadResult rr = r->body->Read(buf, sizeof buf);
    // The bytes are taken before the error is looked at, so a read that returned its last bytes
    // together with the end would lose nothing.
    got.append(buf, rr.n);
    if (rr.err) {
      EXPECT_TRUE(IsEof(rr.err)) << rr.err.Message();
      break;
    }
  }
  // The size is compared first so that a short body shows up as two numbers, ahead of the
  // comparison of 8 MiB strings.
  EXPECT_EQ(got.size(), big.size());
  EXPECT_EQ(got, big);
  closeResponse(*r);
  // Read to the end: the connection went back to the pool.
  ASSERT_EQ(Run(*client, "GET", ObjectRequest()), 200);
  EXPECT_EQ(server_->Requests().back().connection, 1);

  // A body closed early drops its connection; the next request opens another.
  server_->Push(Answer(200, big));
  Result<http::Response> early = client->executeMethod(context::Background(), "GET", ObjectRequest());
  ASSERT_TRUE(early.ok());
  // One buffer of at most 4 KiB is read out of 8 MiB, so nearly all of the body is outstanding at
  // the Close. Reusing the connection would mean reading the rest first; dropping it costs one new
  // connection, number 2.
  ASSERT_TRUE(early->body->Read(buf, sizeof buf).n > 0);
  ASSERT_TRUE(early->body->Close().ok());
  ASSERT_EQ(Run(*client, "GET", ObjectRequest()), 200);
  EXPECT_EQ(server_->Requests().back().connection, 2);
}

TEST_F(WireTest, ConcurrentRequestsFromEightThreads) {
  auto client = V4Client();
  // Valid as a location answer too, so that lookups through the cache succeed.
  const std::string doc = "<LocationConstraint>" + std::string(3000, 'x') + "</LocationConstraint>";
  server_->SetDefault(Answer(200, doc));
  std::atomic<int> ok{0};
  std::atomic<bool> stop{false};
  std::ostringstream trace;
  // Settings change while the requests run: each request sees a snapshot.
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) {
      client->SetAppInfo("dorvu-ctl", std::to_string(i));
      if (i % 2 == 0) {
        client->TraceOn(&trace);
      } else {
        client->TraceOff();
      }
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        requestMetadata md = ObjectRequest("t" + std::to_string(t) + "-" + std::to_string(i));
        // True for i = 0, 3, 6 and 9, so four of the ten requests in each thread, 32 of the 80,
        // take their region from the shared cache while the others bring their own.
        if (i % 3 == 0) md.bucketLocation.clear();  // through the location cache
        Result<http::Response> r = client->executeMethod(context::Background(), "GET", md);
        // A failed request is skipped here and shows up as a total below 80, which the main thread
        // checks after the join.
        if (!r.ok()) continue;
        Result<std::string> b = io::ReadAll(*r->body);
        if (b.ok() && r->status_code == 200 && *b == doc) ++ok;
        closeResponse(*r);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Stopped after the workers have been joined, so that the settings go on changing for as long as
  // requests are being made.
  stop = true;
  setter.join();
  EXPECT_EQ(ok.load(), 80);
  PoolStats stats = TransportPoolStats(*transport_);
  // A thread has one exchange open at a time and reads each body to its end, so eight threads
  // never need more than eight handles at once. Fewer is possible when the scheduler lets some
  // threads finish early, hence an upper bound.
  EXPECT_LE(stats.handles_created, 8);
  EXPECT_LE(stats.idle, 8);
}

// A self-signed certificate for 127.0.0.1, made for the test run.
struct TestCert {
  std::string dir, cert, key;
  bool ok = false;
};
TestCert MakeCert(const std::string& name) {
  TestCert c;
  // The process id keeps test runs that share a temporary directory apart, and the name keeps the
  // two certificates of one run apart.
  c.dir = ::testing::TempDir() + "dorvu-s3-tls-" + std::to_string(getpid()) + "-" + name;
  std::filesystem::create_directories(c.dir);
  c.cert = c.dir + "/cert.pem";
  c.key = c.dir + "/key.pem";
  // The address must be in subjectAltName as an IP entry, since that is what a client checks when
  // it connects to an address. -nodes leaves the key without a passphrase, so the server can load
  // it unattended. Being self-signed, the certificate also serves as its own authority file.
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                    "-addext subjectAltName=IP:127.0.0.1 -keyout " + c.key + " -out " + c.cert + " >/dev/null 2>&1";
  // The openssl command line tool has to be installed: its output is discarded, and a nonzero exit
  // status leaves ok false, which fails the test that uses the certificate.
  c.ok = std::system(cmd.c_str()) == 0;
  return c;
}

TEST_F(WireTest, TlsVerifiesAgainstTheGivenCaAndNeverDowngrades) {
  TestCert cert = MakeCert("server");
  // The second certificate has the same subject and address but another key. When it is the
  // trusted one, the handshake can fail on trust alone and not on a name mismatch.
  TestCert other = MakeCert("other");
  ASSERT_TRUE(cert.ok && other.ok);
  fixtures::ScriptedServerOptions so;
  so.tls_cert_file = cert.cert;
  so.tls_key_file = cert.key;
  std::unique_ptr<ScriptedServer> tls = ScriptedServer::Start(so);
  ASSERT_NE(tls, nullptr);

  Result<std::shared_ptr<Client>> c =
      privateNew(tls->Endpoint(), credentials::NewStaticV4("k", "s", ""), true, "", BucketLookupPath);
  ASSERT_TRUE(c.ok());
  TransportOptions trusted;
  trusted.ca_file = cert.cert;
  trusted.proxy_from_environment = false;
  // SetCustomTransport returns an Error, which is false when nothing went wrong, so ASSERT_FALSE
  // here means the options were accepted.
  ASSERT_FALSE((*c)->SetCustomTransport(trusted));
  ASSERT_EQ(Run(**c, "GET", ObjectRequest()), 200);
  EXPECT_EQ(tls->Requests().size(), 1u);

  // https -> http is refused.
  tls->Push(Answer(307, "", {{"Location", "http://" + server_->Endpoint() + "/bucket/object"}}));
  Error err;
  EXPECT_EQ(Run(**c, "GET", ObjectRequest(), &err), 0);
  EXPECT_NE(err.Message().find("refusing to follow a redirect from https to http"), std::string::npos);
  // The redirect pointed at the plain HTTP server of the fixture. Its empty record shows that the
  // hop was refused before anything was sent, not after.
  EXPECT_TRUE(server_->Requests().empty());

  // An untrusted authority fails at once, with a final error.
  MaxRetry = 5;
  TransportOptions untrusted;
  untrusted.ca_file = other.cert;
  untrusted.proxy_from_environment = false;
  // The new transport has a pool of its own, so the warm connection made under the trusted
  // authority cannot be reused and a full handshake has to take place.
  ASSERT_FALSE((*c)->SetCustomTransport(untrusted));
  err = Error();
  EXPECT_EQ(Run(**c, "GET", ObjectRequest(), &err), 0);
  ASSERT_TRUE(err);
  EXPECT_FALSE(isHTTPReqErrorRetryable(err)) << err.Message();
  EXPECT_EQ(tls->Requests().size(), 2u);  // the refused handshake recorded no request
  std::filesystem::remove_all(cert.dir);
  std::filesystem::remove_all(other.dir);
}

TEST_F(WireTest, BadHeadersAndFailingBodiesEndTheRequestWithTheirError) {
  auto client = V4Client();
  requestMetadata injected = ObjectRequest();
  // Sent as it stands, the value would end its header line at the CRLF and start a second header,
  // X-Injected. The request must fail with an error that names the header.
  injected.customHeader.Set("X-Amz-Meta-Note", "a\r\nX-Injected: yes");
  Error err;
  EXPECT_EQ(Run(*client, "GET", injected, &err), 0);
  EXPECT_NE(err.Message().find("invalid header field value for \"X-Amz-Meta-Note\""), std::string::npos)
      << err.Message();

  // A body whose source fails part-way: that failure, once, not a retry.
  class Failing final : public io::Reader, public io::Seeker {
   public:
    io::ReadResult Read(char* b, size_t n) override {
      // The source gives out 1000 of the 5000 announced bytes and then fails, so the error strikes
      // while the upload is under way.
      if (sent_ >= 1000) return {0, Error::New("disk read failed")};
      size_t k = std::min<size_t>(n, 1000 - sent_);
      std::memset(b, 'f', k);
      sent_ += k;
      return {k, Error()};
    }
    // Being rewindable is the point of this reader: a second attempt would be possible, so a
    // single attempt shows that the error is final, not that the body could not be sent again.
    Result<int64_t> Seek(int64_t, io::Whence) override {
      sent_ = 0;
      return int64_t{0};
    }

   private:
    size_t sent_ = 0;
  };
  requestMetadata put = ObjectRequest();
  put.queryValues["uploads"] = {""};
  put.contentBody = std::make_shared<Failing>();
  put.contentLength = 5000;
  err = Error();
  EXPECT_EQ(Run(*client, "POST", put, &err), 0);
  EXPECT_NE(err.Message().find("disk read failed"), std::string::npos) << err.Message();
  EXPECT_FALSE(isHTTPReqErrorRetryable(err));
  // At most one, because the server may or may not have recorded a request whose body broke off.
  // The count also covers the rejected header above, which must not have added a request of its
  // own.
  EXPECT_LE(server_->Requests().size(), 1u);
}

TEST_F(WireTest, ExplicitProxyCarriesTheRequest) {
  // The scripted server stands in for the proxy: it sees the absolute target.
  Result<std::shared_ptr<Client>> c =
      privateNew("127.0.0.1:9", credentials::NewStaticV4("k", "s", ""), false, "", BucketLookupPath);
  ASSERT_TRUE(c.ok());
  TransportOptions o;
  o.proxy = "http://" + server_->Endpoint();
  ASSERT_FALSE((*c)->SetCustomTransport(o));
  ASSERT_EQ(Run(**c, "GET", ObjectRequest()), 200);
  std::vector<RecordedRequest> seen = server_->Requests();
  ASSERT_EQ(seen.size(), 1u);
  // A proxy for plain HTTP gets the whole URL as the request target, while Host still names the
  // origin that was signed. The client's endpoint is not the scripted server's address, so the
  // answer can only have come through the proxy.
  EXPECT_EQ(seen[0].target, "http://127.0.0.1:9/bucket/object");
  EXPECT_EQ(seen[0].Header("Host"), "127.0.0.1:9");
  TransportOptions bad;
  bad.proxy = "::not a url";
  EXPECT_TRUE((*c)->SetCustomTransport(bad));
}

TEST_F(WireTest, TlsHandshakeThatNeverEndsTimesOutAsRetryable) {
  // A listener that completes TCP connections but never answers.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address was zeroed, so its port is 0 and the system picks a free one; getsockname below
  // reads back which.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // No accept is needed: the system completes TCP connections for the backlog by itself. The
  // client connects, sends its TLS greeting and waits, which makes this a handshake timeout and
  // not a connect timeout.
  ASSERT_EQ(listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string endpoint = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  // One attempt is enough, since whether the error may be retried is asked directly at the end.
  // More would just repeat the 100 ms wait.
  MaxRetry = 1;
  Result<std::shared_ptr<Client>> c = privateNew(endpoint, credentials::NewStaticV4("k", "s", ""), true, "", BucketLookupPath);
  ASSERT_TRUE(c.ok());
  TransportOptions o;
  o.proxy_from_environment = false;
  o.tls_handshake_timeout_ms = 100;
  ASSERT_FALSE((*c)->SetCustomTransport(o));
  Error err;
  EXPECT_EQ(Run(**c, "GET", ObjectRequest(), &err), 0);
  close(fd);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("TLS handshake timeout"), std::string::npos) << err.Message();
  EXPECT_TRUE(isHTTPReqErrorRetryable(err));
}

// Runs `call` on a thread of its own and waits for it with a generous guard.
// A call still running then is a failure; stopping the server ends it.
bool EndsWithinGuard(std::unique_ptr<ScriptedServer>& server, const std::function<void()>& call) {
  std::promise<void> ended;
  std::future<void> f = ended.get_future();
  std::thread t([&] {
    call();
    ended.set_value();
  });
  const bool in_time = f.wait_for(kGuard) == std::future_status::ready;
  // Without this the join below could block for as long as the call hangs. Closing the server
  // breaks its connections, so the call returns with an error. The caller's pointer is null
  // afterwards, which is why callers stop the test with ASSERT_TRUE on a false result.
  if (!in_time) server.reset();  // every stall of the server ends with it
  t.join();
  return in_time;
}

// `size` bytes of one letter, made as they are read; rewindable.
class GeneratedBody final : public io::Reader, public io::Seeker {
 public:
  explicit GeneratedBody(int64_t size) : size_(size) {}
  io::ReadResult Read(char* b, size_t n) override {
    if (at_ >= size_) return {0, Eof()};
    // The smaller of the buffer and the rest, compared as signed 64-bit values because the size is
    // an int64_t. With 10 bytes left and a buffer of 4096, k is 10, and the next call reports the
    // end.
    size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - at_));
    std::memset(b, 'g', k);
    at_ += static_cast<int64_t>(k);
    return {k, Error()};
  }
  // The whence argument is ignored and the offset counts from the start, which is enough for a
  // retry that rewinds to 0.
  Result<int64_t> Seek(int64_t off, io::Whence) override {
    at_ = off;
    return off;
  }

 private:
  const int64_t size_;
  int64_t at_ = 0;
};

// An object's GET answer: the headers a download needs, and the body.
ScriptedAnswer ObjectAnswerOf(std::string body) {
  return Answer(200, std::move(body),
                {{"ETag", "\"e1\""}, {"Last-Modified", "Thu, 01 Jan 2026 00:00:00 GMT"},
                 {"Content-Type", "application/octet-stream"}});
}

// A client on its own transport with the given idle bound.
std::shared_ptr<Client> IdleBoundClient(const ScriptedServer& server, int64_t idle_ms) {
  // The region is fixed here because StatObject and GetObject give the tests no place to preset a
  // bucket location. No location lookup then gets in among the scripted answers.
  Result<std::shared_ptr<Client>> c =
      privateNew(server.Endpoint(), credentials::NewStaticV4("varlo-key", "varlo-secret", ""), false, "us-east-1",
                 BucketLookupPath);
  EXPECT_TRUE(c.ok());
  if (!c.ok()) return nullptr;
  TransportOptions o;
  o.proxy_from_environment = false;
  o.exchange_idle_timeout_ms = idle_ms;
  EXPECT_FALSE((*c)->SetCustomTransport(o));
  return *c;
}

// What one request came to: its failure (at the request or while its body
// was read), or the status and the whole body.
struct Outcome {
  Error err;
  // Tells a failure while reading the body from one of the request itself. The difference matters
  // for retries: once the response has been returned, the client's retry loop is over.
  bool in_body = false;
  int status = 0;
  std::string body;
};

Outcome RunToEnd(Client& c, std::string_view method, requestMetadata md) {
  Outcome out;
  Result<http::Response> r = c.executeMethod(context::Background(), method, std::move(md));
  if (!r.ok()) {
    out.err = r.error();
    return out;
  }
  out.status = r->status_code;
  Result<std::string> body = io::ReadAll(*r->body);
  // Released before the result is examined, so a failed read gives its connection up as well. The
  // bytes are already in a string of their own by then.
  closeResponse(*r);
  if (!body.ok()) {
    out.err = body.error();
    out.in_body = true;
    return out;
  }
  out.body = *body;
  return out;
}

TEST_F(WireTest, SilentOrEndlessPeersEndTheExchange) {
  MaxRetry = 2;
  ScriptedAnswer no_head;
  no_head.stall_before_headers = true;
  ScriptedAnswer mid_body = Answer(200, std::string(1000, 'm'));
  mid_body.stall_after = 100;
  ScriptedAnswer slow_trickle = Answer(200, "slow");
  slow_trickle.trickle_ms = 5000;
  ScriptedAnswer fast_trickle = Answer(200, std::string(30, 't'));
  // Thirty bytes at 50 ms apiece take about 1.5 s, longer than the 1000 ms bound set for this row.
  // It completes because the bound restarts with each byte and does not limit the whole exchange.
  fast_trickle.trickle_ms = 50;
  ScriptedAnswer not_reading;
  not_reading.stop_reading = true;
  ScriptedAnswer endless_interim = Answer(200, "never");
  endless_interim.interim_answers = -1;
  ScriptedAnswer few_interim = Answer(200, "after five");
  // Exactly the limit, the largest number of interim answers that may still be followed by a
  // usable one.
  few_interim.interim_answers = kMaxInterimAnswers;
  struct Row {
    const char* name;
    ScriptedAnswer answer;
    int64_t idle_ms;
    bool put;               // a PUT with a large body, else a GET
    std::string want_err;   // "" when the exchange completes
    bool in_body;           // the failure comes while the body is read
    // Two, the value of MaxRetry, where the exchange times out before an answer is returned. One
    // where the failure comes in the body, after the retry loop has ended, or where the error is
    // final.
    size_t attempts;        // requests the server saw
    std::string want_body;  // of a completed exchange
  };
  const Row rows[] = {
      {"no answer head ever", no_head, 200, false, "i/o timeout", false, 2, ""},
      {"a stall mid-body", mid_body, 200, false, "i/o timeout", true, 1, ""},
      {"a trickle slower than the bound", slow_trickle, 200, false, "i/o timeout", true, 1, ""},
      {"a server that stops reading the PUT body", not_reading, 200, true, "i/o timeout", false, 2, ""},
      {"interim answers without end", endless_interim, 200, false, "interim (1xx) answers", false, 1, ""},
      // Bytes that keep moving are not idle, however long the whole takes.
      {"a trickle faster than the bound", fast_trickle, 1000, false, "", false, 1, std::string(30, 't')},
      {"interim answers within the limit", few_interim, 200, false, "", false, 1, "after five"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server_->Reset();
    server_->SetDefault(row.answer);
    // Each row needs its own idle bound, so it gets its own transport, and with it a pool that
    // holds no connection from the row before.
    auto client = IdleBoundClient(*server_, row.idle_ms);
    ASSERT_NE(client, nullptr);
    requestMetadata md = ObjectRequest();
    if (row.put) {
      // 1 GiB is far more than socket buffers hold, so the upload has to block once the server
      // stops reading. The bytes are made on demand, which keeps them out of memory, and the body
      // can be rewound for the second attempt.
      md.contentBody = std::make_shared<GeneratedBody>(int64_t{1} << 30);
      md.contentLength = int64_t{1} << 30;
    }
    Outcome out;
    ASSERT_TRUE(EndsWithinGuard(server_, [&] { out = RunToEnd(*client, row.put ? "PUT" : "GET", md); }));
    if (row.want_err.empty()) {
      EXPECT_FALSE(out.err) << out.err.Message();
      EXPECT_EQ(out.status, 200);
      EXPECT_EQ(out.body, row.want_body);
    } else {
      ASSERT_TRUE(out.err);
      EXPECT_NE(out.err.Message().find(row.want_err), std::string::npos) << out.err.Message();
      EXPECT_EQ(out.in_body, row.in_body);
      // A silent peer is retried as an i/o timeout is; a peer that breaks the protocol is not.
      EXPECT_EQ(isHTTPReqErrorRetryable(out.err), row.want_err == "i/o timeout") << out.err.Message();
    }
    EXPECT_EQ(server_->Requests().size(), row.attempts);
  }
  server_->SetDefault(Answer(200));
}

TEST_F(WireTest, CallsWithoutADeadlineEndOnASilentServer) {
  ScriptedAnswer no_head;
  no_head.stall_before_headers = true;
  server_->SetDefault(no_head);
  MaxRetry = 1;
  auto client = IdleBoundClient(*server_, 200);
  ASSERT_NE(client, nullptr);
  // Starts out as a success, so the ASSERT_FALSE below can hold only if the call really stored an
  // error.
  Result<ObjectInfo> info = ObjectInfo{};
  ASSERT_TRUE(EndsWithinGuard(server_, [&] { info = client->StatObject("varlods1", "object", StatObjectOptions()); }));
  ASSERT_FALSE(info.ok());
  EXPECT_NE(info.error().Message().find("i/o timeout"), std::string::npos) << info.error().Message();

  // An object reader whose body stalls: its read ends, and so does its request thread.
  server_->Reset();
  ScriptedAnswer mid_body = ObjectAnswerOf(std::string(1000, 'm'));
  mid_body.stall_after = 100;
  server_->SetDefault(mid_body);
  Result<std::string> read = std::string();
  ASSERT_TRUE(EndsWithinGuard(server_, [&] {
    Result<std::shared_ptr<Object>> obj = client->GetObject("varlods1", "object", GetObjectOptions());
    if (!obj.ok()) {
      // The stall may surface when the object is opened or when it is read. Both paths end in the
      // same variable, so the test does not depend on which comes first.
      read = obj.error();
      return;
    }
    read = io::ReadAll(**obj);
    IgnoreError((*obj)->Close(), "the read already failed");
  }));
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().Message().find("i/o timeout"), std::string::npos) << read.error().Message();

  // The option is checked like the other limits, and is on unless set to 0.
  TransportOptions negative;
  negative.exchange_idle_timeout_ms = -1;
  EXPECT_FALSE(NewTransport(negative).ok());
  EXPECT_EQ(TransportOptions().exchange_idle_timeout_ms, 60'000);
}

TEST_F(WireTest, DifferingContentLengthsAreRefused) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string want_err;  // "" when the answer is taken
  };
  // The body is "hello", so 5 is its true length. A client that believed the 7 would wait for two
  // bytes that never come, and one that quietly took the 5 could disagree with another party on
  // the path about where the answer ends. Repeats of one value are harmless and are taken.
  const Row rows[] = {
      {"two headers that differ", {{"Content-Length", "5"}, {"Content-Length", "7"}}, "differing Content-Length"},
      {"one list that differs", {{"Content-Length", "5, 7"}}, "differing Content-Length"},
      {"two equal headers", {{"Content-Length", "5"}, {"Content-Length", "5"}}, ""},
      {"one list of equal values", {{"Content-Length", "5, 5"}}, ""},
  };
  // A short idle bound: an answer whose length is believed wrongly waits for bytes that never come.
  auto client = IdleBoundClient(*server_, 5000);
  ASSERT_NE(client, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server_->Reset();
    server_->Push(Answer(200, "hello", row.headers));
    Outcome out = RunToEnd(*client, "GET", ObjectRequest());
    if (row.want_err.empty()) {
      EXPECT_FALSE(out.err) << out.err.Message();
      EXPECT_EQ(out.body, "hello");
    } else {
      ASSERT_TRUE(out.err);
      EXPECT_NE(out.err.Message().find(row.want_err), std::string::npos) << out.err.Message();
      // A contradictory answer breaks the protocol, and asking again would not help, so the error
      // is final and the server sees a single request.
      EXPECT_FALSE(isHTTPReqErrorRetryable(out.err));
      EXPECT_EQ(server_->Requests().size(), 1u);
    }
  }
}

TEST_F(WireTest, ReleasingAnAnswerReadsLittleAndKeepsOnlyConnectionsThatEnded) {
  const std::string self = "http://" + server_->Endpoint();
  ScriptedAnswer endless_redirect = Answer(307, "moved on ", {{"Location", self + "/bucket/next"}});
  endless_redirect.endless_body = true;
  // Ten bytes of an announced 5000 arrive and then nothing. Byte count alone would never end the
  // release of this body; the limit on waiting has to.
  ScriptedAnswer stalled_redirect = Answer(307, std::string(5000, 's'), {{"Location", self + "/bucket/next"}});
  stalled_redirect.stall_after = 10;
  ScriptedAnswer short_redirect = Answer(302, "see next", {{"Location", self + "/bucket/next"}});
  ScriptedAnswer endless_put = Answer(200, "stored ", {{"ETag", "\"e1\""}});
  endless_put.endless_body = true;
  endless_put.chunked = true;
  ScriptedAnswer endless_refusal = Answer(403, "<Error><Code>AccessDenied</Code></Error>");
  endless_refusal.endless_body = true;
  // The End event completes the select result although the stream goes on. The records must be
  // returned at that point, and the rest of the stream must not hold up Close.
  ScriptedAnswer endless_select = Answer(200, testing::Event("Records", "1\n") + testing::Event("End"));
  endless_select.endless_body = true;
  ScriptedAnswer unread = Answer(200, std::string(1000, 'u'));
  enum Call { kGet, kGetUnread, kPut, kSelect };
  struct Row {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    Call call;
    std::string want;  // the body read, the size stored, the error code, or the records
    bool kept;         // the first answer's connection carried the next request
  };
  const Row rows[] = {
      {"a redirect whose body never ends", {endless_redirect, Answer(200, "arrived")}, kGet, "arrived", false},
      {"a redirect whose body stalls", {stalled_redirect, Answer(200, "arrived")}, kGet, "arrived", false},
      {"a decided PUT answer whose body never ends", {endless_put}, kPut, "4", false},
      {"a decided PUT refusal whose body never ends", {endless_refusal}, kPut, "AccessDenied", false},
      {"a select stream that goes on after End", {endless_select}, kSelect, "1\n", false},
      {"a redirect with a short body", {short_redirect, Answer(200, "arrived")}, kGet, "arrived", true},
      {"a short body left unread", {unread}, kGetUnread, "", true},
  };
  // The client's own idle bound (60 s) is far away: only the release's bound ends these.
  Result<std::shared_ptr<Client>> made =
      privateNew(server_->Endpoint(), credentials::NewStaticV4("varlo-key", "varlo-secret", ""), false, "us-east-1",
                 BucketLookupPath);
  ASSERT_TRUE(made.ok());
  std::shared_ptr<Client> client = *made;
  // All rows share this pool, so a connection kept by one row may serve the next. That is why the
  // check at the end compares two connection numbers with each other and not with fixed values.
  client->SetCustomTransport(transport_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server_->Reset();
    for (const ScriptedAnswer& a : row.answers) server_->Push(a);
    std::string got;
    ASSERT_TRUE(EndsWithinGuard(server_, [&] {
      switch (row.call) {
        case kGet: {
          Outcome out = RunToEnd(*client, "GET", ObjectRequest());
          got = out.err ? out.err.Message() : out.body;
          break;
        }
        case kGetUnread: {
          Result<http::Response> r = client->executeMethod(context::Background(), "GET", ObjectRequest());
          if (r.ok()) closeResponse(*r);
          got = r.ok() ? "" : r.error().Message();
          break;
        }
        case kPut: {
          Result<int64_t> n = client->PutObject("bucket", "object", std::make_shared<io::BytesReader>("data"), 4,
                                                PutObjectOptions());
          // On success this is the stored size, 4 for "data", and on refusal the error code. Each
          // shows that the status and headers, or the start of the error document, settled the
          // result without the end of the body.
          got = n.ok() ? std::to_string(*n) : ToErrorResponse(n.error()).Code;
          break;
        }
        case kSelect: {
          Result<std::unique_ptr<SelectResults>> r =
              client->SelectObjectContent(context::Background(), "bucket", "object", SelectObjectOptions());
          if (!r.ok()) {
            got = r.error().Message();
            break;
          }
          Result<std::string> records = io::ReadAll(**r);
          got = records.ok() ? *records : records.error().Message();
          IgnoreError((*r)->Close(), "the records are read");
          break;
        }
      }
    }));
    EXPECT_EQ(got, row.want);
    std::vector<RecordedRequest> seen = server_->Requests();
    // One request for each scripted answer: the redirect was followed once, and an endless or
    // stalled body was not taken as a reason to retry.
    ASSERT_EQ(seen.size(), row.answers.size());
    // The request after the first answer (a redirect's next hop, or one more
    // request) shows whether that answer's connection went back to the pool.
    server_->Push(Answer(200, "next"));
    Outcome next = RunToEnd(*client, "GET", ObjectRequest());
    ASSERT_FALSE(next.err) << next.err.Message();
    std::vector<RecordedRequest> after = server_->Requests();
    ASSERT_EQ(after.size(), seen.size() + 1);
    // For a redirect, after[1] is the next hop; for a row with a single answer it is the extra
    // request just made. In both cases it is the first request that could have used the connection
    // of after[0], so equal numbers mean the connection was kept.
    EXPECT_EQ(after[1].connection == after[0].connection, row.kept);
  }
}

}  // namespace
}  // namespace dorvu::s3
