// The client against s3rver behind the signature-verifying proxy, and over
// TLS with the test run's CA: our signatures are accepted, a changed one is
// refused, and an untrusted authority fails at once.
#include <gtest/gtest.h>

#include "s3client/api.h"
#include "s3client/api_internal.h"
#include "s3client/retry.h"
#include "s3client/utils.h"
#include "tests/fixtures/s3/clean_environment.h"
#include "tests/fixtures/s3/s3rver.h"

namespace dorvu::s3 {
namespace {

using fixtures::S3rver;

// Passes every exchange on, with one byte of the signature changed when asked.
class Tamper final : public RoundTripper {
 public:
  explicit Tamper(std::shared_ptr<RoundTripper> next) : next_(std::move(next)) {}
  Result<http::Response> RoundTrip(const context::Context& ctx, const http::Request& req, WireTrace* t) override {
    if (!flip) return next_->RoundTrip(ctx, req, t);
    // The request comes in as const, so the change is made on a copy and the caller's request
    // keeps its valid signature.
    http::Request copy = req;
    std::string auth = copy.header.Get("Authorization");
    if (!auth.empty()) {
      char& last = auth.back();
      // The signature ends a Version 4 Authorization header, so its last character is a hex digit.
      // A '0' becomes '1' and any other digit becomes '0', so the result differs in each case and
      // is still well-formed hex.
      last = last == '0' ? '1' : '0';
      copy.header.Set("Authorization", auth);
    }
    return next_->RoundTrip(ctx, copy, t);
  }
  // Read on each exchange, so a test can switch it between two requests of the same client.
  bool flip = false;

 private:
  std::shared_ptr<RoundTripper> next_;
};

class S3rverTest : public ::testing::Test {
 protected:
  // Builds a client for the server and puts a Tamper around its transport. Gives null when the
  // client cannot be made, which callers must check; tamper may be null when the switch is not
  // needed.
  std::shared_ptr<Client> Connect(const S3rver& bed, const std::string& ca_file, std::shared_ptr<Tamper>* tamper) {
    Result<std::shared_ptr<Client>> c = NewV4(bed.Endpoint(), bed.AccessKey(), bed.SecretKey(), bed.Secure());
    EXPECT_TRUE(c.ok());
    if (!c.ok()) return nullptr;
    TransportOptions o;
    o.ca_file = ca_file;
    Result<std::shared_ptr<RoundTripper>> t = NewTransport(o);
    EXPECT_TRUE(t.ok());
    auto wrap = std::make_shared<Tamper>(*t);
    (*c)->SetCustomTransport(wrap);
    if (tamper) *tamper = wrap;
    return *c;
  }

  // Sends one request and returns its HTTP status, or 0 with the error in err when no answer
  // arrived. The body has to be read before closeResponse gives it up.
  static int Status(Client& c, std::string_view method, requestMetadata md, std::string* body = nullptr,
                    Error* err = nullptr) {
    Result<http::Response> r = c.executeMethod(context::Background(), method, std::move(md));
    if (!r.ok()) {
      if (err) *err = r.error();
      return 0;
    }
    if (body) {
      Result<std::string> b = io::ReadAll(*r->body);
      *body = b.ok() ? *b : "";
    }
    int s = r->status_code;
    closeResponse(*r);
    return s;
  }

  fixtures::CleanS3Environment clean_;
};

requestMetadata Md(std::string bucket, std::string object = "") {
  requestMetadata md;
  md.bucketName = std::move(bucket);
  md.objectName = std::move(object);
  return md;
}

TEST_F(S3rverTest, VerifyingProxyAcceptsOurSignaturesAndRefusesAChangedOne) {
  auto bed = S3rver::Start({.tls = false, .verifying_proxy = true});
  ASSERT_NE(bed, nullptr);
  std::shared_ptr<Tamper> tamper;
  auto client = Connect(*bed, "", &tamper);
  ASSERT_NE(client, nullptr);

  requestMetadata make = Md("varlods1");
  make.bucketLocation = "us-east-1";
  ASSERT_EQ(Status(*client, "PUT", make), 200) << bed->Log();

  // The location request, path style with "location=", passes the proxy.
  Result<std::string> loc = client->GetBucketLocation("varlods1");
  ASSERT_TRUE(loc.ok()) << loc.error().Message() << bed->Log();
  EXPECT_EQ(*loc, "us-east-1");

  // A chunk-signed upload over plain HTTP (three chunks), read back whole.
  std::string content(150000, '\0');
  // The product is taken before the remainder, so i * 13 % 26 is 0 or 13 and the content
  // alternates between 'a' and 'n'.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i * 13 % 26);
  // The space and the plus sign in the name must be encoded alike in the request path and in the
  // signed path, or the proxy would refuse the signature.
  requestMetadata put = Md("varlods1", "dir/a b+c");
  put.contentBody = std::make_shared<io::BytesReader>(content);
  put.contentLength = static_cast<int64_t>(content.size());
  ASSERT_EQ(Status(*client, "PUT", put), 200) << bed->Log();
  std::string got;
  ASSERT_EQ(Status(*client, "GET", Md("varlods1", "dir/a b+c"), &got), 200) << bed->Log();
  // Compared as a bool so that a failure prints the size instead of 150000 characters.
  EXPECT_TRUE(got == content) << got.size();

  // The same request with one byte of its signature changed: refused.
  tamper->flip = true;
  std::string refused;
  // A refusal is still an HTTP answer, so it is seen as a status with a body and not as an Error.
  EXPECT_EQ(Status(*client, "GET", Md("varlods1", "dir/a b+c"), &refused), 403);
  EXPECT_NE(refused.find("SignatureDoesNotMatch"), std::string::npos) << refused;
}

TEST_F(S3rverTest, TlsWithTheTestCaAndAnUntrustedOne) {
  auto bed = S3rver::Start({.tls = true, .verifying_proxy = false});
  ASSERT_NE(bed, nullptr);
  auto client = Connect(*bed, bed->CaFile(), nullptr);
  ASSERT_NE(client, nullptr);
  requestMetadata make = Md("varlods1");
  make.bucketLocation = "us-east-1";
  EXPECT_EQ(Status(*client, "PUT", make), 200) << bed->Log();

  const int saved = MaxRetry.load();
  // A request reads the budget once when it starts, so it is set before the request goes out. With
  // five attempts allowed, the error must be final by its kind and not because the budget ran out.
  MaxRetry = 5;
  auto untrusted = Connect(*bed, bed->UntrustedCaFile(), nullptr);
  ASSERT_NE(untrusted, nullptr);
  Error err;
  // The handshake fails before any HTTP exchange, hence 0 and no status.
  EXPECT_EQ(Status(*untrusted, "GET", Md("varlods1", "x"), nullptr, &err), 0);
  MaxRetry = saved;
  ASSERT_TRUE(err);
  EXPECT_FALSE(isHTTPReqErrorRetryable(err)) << err.Message();
  const URLError* u = err.As<URLError>();
  ASSERT_NE(u, nullptr) << err.Message();
  // The kind separates a failed verification from kTLSHandshakeTimeout, which is retried.
  EXPECT_EQ(u->kind, TransportErrorKind::kTLS);
}

}  // namespace
}  // namespace dorvu::s3
