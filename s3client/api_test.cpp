/*
 * Checks how a client turns an endpoint, its credentials and its settings into URLs, headers and
 * signatures. Five of the seven tests walk a table of cases, and each row makes a new client where
 * one is needed, so that no setting leaks from row to row. Results are read from the built URL or
 * request, and no server answer is examined. An ASSERT guards each access to a result's value or
 * error, because it leaves the whole test at the first failure; an EXPECT lets the remaining
 * checks run.
 */
#include "s3client/api.h"

#include <gtest/gtest.h>

#include "s3client/api_internal.h"
#include "s3client/pkg/s3signer/streaming_signature_v4.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// An Error is true when it holds a failure, so success gives "" and can be compared as plain text.
std::string ErrText(const Error& e) { return e ? e.Message() : std::string(); }

TEST(EndpointTest, Checks) {
  struct Case {
    std::string endpoint;
    bool secure;
    std::string url;    // on success
    std::string error;  // expected message, empty for success
  };
  // The port decides which check meets a path first. "varlods1.example.org/bucket" has none, so
  // the whole text fails as a host name, while "localhost:9000/bucket" gets past the host check
  // and fails for its path. Hosts under amazonaws.com and googleapis.com must also be ones those
  // services use.
  const Case cases[] = {
      {"127.0.0.1:9000", false, "http://127.0.0.1:9000", ""},
      {"varlods1.example.org", true, "https://varlods1.example.org", ""},
      {"s3.amazonaws.com", true, "https://s3.amazonaws.com", ""},
      {"storage.googleapis.com", true, "https://storage.googleapis.com", ""},
      {"[::1]:9000", false, "http://[::1]:9000", ""},
      {"", true, "", "Endpoint:  does not follow ip address or domain name standards."},
      {"varlods1.example.org/bucket", true, "",
       "Endpoint: varlods1.example.org/bucket does not follow ip address or domain name standards."},
      {"localhost:9000/bucket", false, "", "Endpoint url cannot have fully qualified paths."},
      {"-bad-.example.org:9000", false, "",
       "Endpoint: -bad-.example.org:9000 does not follow ip address or domain name standards."},
      {"a:b:c", false, "", "address a:b:c: too many colons in address"},
      {"[::1", false, "", "address [::1: missing ']' in address"},
      {"varlods1.amazonaws.com", true, "", "Amazon S3 endpoint should be 's3.amazonaws.com'."},
      {"files.googleapis.com", true, "", "Google Cloud Storage endpoint should be 'storage.googleapis.com'."},
  };
  for (const Case& c : cases) {
    // The rows share the assertions below, so the trace is what tells which endpoint failed.
    SCOPED_TRACE(c.endpoint);
    Result<http::URL> u = getEndpointURL(c.endpoint, c.secure);
    if (c.error.empty()) {
      ASSERT_TRUE(u.ok()) << u.error().Message();
      EXPECT_EQ(u->String(), c.url);
    } else {
      ASSERT_FALSE(u.ok());
      EXPECT_EQ(u.error().Message(), c.error);
    }
  }
  // Called directly because getEndpointURL never gives this message for "": as the table shows,
  // the empty text already fails there as a host name.
  EXPECT_EQ(ErrText(isValidEndpointURL(http::URL{})), "Endpoint url cannot be empty.");
  // An argument error of the client is an InvalidArgument record.
  ErrorResponse r = ToErrorResponse(getEndpointURL("", true).error());
  EXPECT_EQ(r.Code, "InvalidArgument");
  EXPECT_EQ(r.StatusCode, 400);
}

// Uses two clients side by side, one on a plain address and one on an Amazon host, since the
// region and the acceleration setting depend on the endpoint.
TEST(ClientTest, ConstructionAndSettings) {
  Result<std::shared_ptr<Client>> c = NewV4("127.0.0.1:9000", "varlo-key", "varlo-secret", false);
  ASSERT_TRUE(c.ok());
  Client& client = **c;
  // An address names no region, so it stays empty and has to be found for each bucket later.
  EXPECT_EQ(client.Region(), "");
  // NewV4 pins the signature type, whereas a client straight from privateNew keeps
  // SignatureDefault.
  EXPECT_EQ(client.snapshot().overrideSignerType, credentials::SignatureV4);

  Result<std::shared_ptr<Client>> amazon = NewV4("s3-eu-west-1.amazonaws.com", "k", "s", true);
  ASSERT_TRUE(amazon.ok());
  // The region is taken from the host name: "s3-eu-west-1.amazonaws.com" gives "eu-west-1".
  EXPECT_EQ((*amazon)->Region(), "eu-west-1");

  http::Request req;
  client.setUserAgent(req);
  // The platform part is fixed text here, so the expected value is the same wherever the test
  // runs.
  const std::string base = std::string("Vessa (linux; amd64) ") + std::string(libraryUserAgentToken);
  EXPECT_EQ(req.header.Get("User-Agent"), base);
  // An application name without a version is not taken over, so the header keeps its base form.
  client.SetAppInfo("dorvu-ctl", "");
  client.setUserAgent(req);
  EXPECT_EQ(req.header.Get("User-Agent"), base);
  client.SetAppInfo("dorvu-ctl", "0.1.0");
  client.setUserAgent(req);
  // The same request has now been through setUserAgent three times; the exact match also proves
  // that each call replaces the header and does not append to it.
  EXPECT_EQ(req.header.Get("User-Agent"), base + " dorvu-ctl/0.1.0");

  // Acceleration only on Amazon's endpoint.
  client.SetS3TransferAccelerate("s3-accelerate.amazonaws.com");
  EXPECT_EQ(client.snapshot().s3AccelerateEndpoint, "");
  (*amazon)->SetS3TransferAccelerate("s3-accelerate.amazonaws.com");
  EXPECT_EQ((*amazon)->snapshot().s3AccelerateEndpoint, "s3-accelerate.amazonaws.com");

  // No option turns certificate checks off, and unreadable files are refused.
  TransportOptions bad;
  // The path must not exist, since the refusal comes from failing to read the file.
  bad.ca_file = "/nonexistent/varlods1-ca.pem";
  EXPECT_TRUE(client.SetCustomTransport(bad));
  TransportOptions negative;
  // A negative limit must come back as an error from SetCustomTransport, not be passed on to the
  // transport.
  negative.max_idle_conns = -1;
  EXPECT_TRUE(client.SetCustomTransport(negative));
}

// One row of the URL table: the first three fields shape the client, the next ones are the
// arguments of makeTargetURL.
struct TargetCase {
  std::string endpoint;
  bool secure;
  // Empty leaves acceleration unset on the client.
  std::string accelerate;
  std::string bucket, object, location;
  // Handed straight to makeTargetURL, so the table tests both styles without the choice made by
  // isVirtualHostStyleRequest.
  bool virtual_host;
  http::Values query;
  std::string want;  // URL, or "error: <text>"
};

TEST(MakeTargetURLTest, Table) {
  // A port is dropped only when it is the default of the scheme: 80 goes with http and 443 with
  // https, but 443 with http stays. Object names are escaped byte by byte with "/" kept, so
  // "a+b%c" becomes "a%2Bb%25c", and "../up/./x" is not cleaned, because dots are legal parts of a
  // key. Query keys come out sorted, partNumber before uploadId. On Amazon the location picks the
  // host, and the unknown "nowhere-1" falls back to the global one.
  const TargetCase cases[] = {
      {"127.0.0.1:9000", false, "", "", "", "us-east-1", false, {}, "http://127.0.0.1:9000/"},
      {"127.0.0.1:9000", false, "", "bucket", "", "us-east-1", false, {}, "http://127.0.0.1:9000/bucket/"},
      {"127.0.0.1:80", false, "", "bucket", "a b", "", false, {}, "http://127.0.0.1/bucket/a%20b"},
      {"varlods1.example.org:443", true, "", "bucket", "x", "", false, {}, "https://varlods1.example.org/bucket/x"},
      {"varlods1.example.org:443", false, "", "bucket", "x", "", false, {}, "http://varlods1.example.org:443/bucket/x"},
      {"varlods1.example.org:80", true, "", "bucket", "x", "", false, {}, "https://varlods1.example.org:80/bucket/x"},
      {"[::1]:80", false, "", "b", "", "", false, {}, "http://[::1]/b/"},
      {"127.0.0.1:9000", false, "", "bucket", "dir/a+b%c", "", false, {}, "http://127.0.0.1:9000/bucket/dir/a%2Bb%25c"},
      {"127.0.0.1:9000", false, "", "bucket", "../up/./x", "", false, {}, "http://127.0.0.1:9000/bucket/../up/./x"},
      {"127.0.0.1:9000", false, "", "bucket", "f\xc3\xa9te/\xe6\x97\xa5", "", false, {},
       "http://127.0.0.1:9000/bucket/f%C3%A9te/%E6%97%A5"},
      {"127.0.0.1:9000", false, "", "bucket", "", "", false, {{"location", {""}}},
       "http://127.0.0.1:9000/bucket/?location="},
      {"127.0.0.1:9000", false, "", "bucket", "o", "", false, {{"uploadId", {"a/b"}}, {"partNumber", {"1"}}},
       "http://127.0.0.1:9000/bucket/o?partNumber=1&uploadId=a%2Fb"},
      {"s3.amazonaws.com", true, "", "bucket", "o", "eu-west-1", true, {}, "https://bucket.s3-eu-west-1.amazonaws.com/o"},
      {"s3.amazonaws.com", true, "", "bucket", "o", "nowhere-1", false, {}, "https://s3.amazonaws.com/bucket/o"},
      {"s3.amazonaws.com", true, "", "bucket", "o", "cn-north-1", false, {},
       "https://s3.cn-north-1.amazonaws.com.cn/bucket/o"},
      {"s3.amazonaws.com", true, "s3-accelerate.amazonaws.com", "bucket", "o", "eu-west-1", true, {},
       "https://bucket.s3-accelerate.amazonaws.com/o"},
      {"s3.amazonaws.com", true, "s3-accelerate.amazonaws.com", "my.bucket", "o", "", false, {},
       "error: The name of the bucket used for Transfer Acceleration must be DNS-compliant and must not contain periods \u2018.\u2019."},
      {"s3.amazonaws.com", true, "s3-accelerate.amazonaws.com", "", "", "", false, {}, "https://s3.amazonaws.com/"},
      {"s3-fips.us-east-2.amazonaws.com", true, "", "bucket", "", "us-east-2", false, {},
       "https://s3-fips.us-east-2.amazonaws.com/bucket/"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.endpoint + " " + c.bucket + " " + c.object);
    Result<std::shared_ptr<Client>> client = NewV4(c.endpoint, "k", "s", c.secure);
    ASSERT_TRUE(client.ok()) << client.error().Message();
    // Must come before makeTargetURL, which reads the setting when it picks the host. Acceleration
    // then outranks the location: the eu-west-1 row gets the accelerate host. Without a bucket the
    // setting has no effect.
    if (!c.accelerate.empty()) (*client)->SetS3TransferAccelerate(c.accelerate);
    Result<http::URL> u = (*client)->makeTargetURL(c.bucket, c.object, c.location, c.virtual_host, c.query);
    if (c.want.starts_with("error: ")) {
      ASSERT_FALSE(u.ok());
      EXPECT_EQ(ToErrorResponse(u.error()).Code, "InvalidArgument");
      // Cuts off the 7 characters of "error: ", leaving the bare message.
      EXPECT_EQ(u.error().Message(), c.want.substr(7));
    } else {
      ASSERT_TRUE(u.ok()) << u.error().Message();
      EXPECT_EQ(u->String(), c.want);
    }
  }
}

// Shows when the bucket name moves into the host name.
TEST(VirtualHostStyleTest, ByLookupType) {
  struct Case {
    std::string endpoint;
    bool secure;
    BucketLookupType lookup;
    std::string bucket;
    bool want;
  };
  // BucketLookupAuto uses the host style on Amazon but not on a plain address, and BucketLookupDNS
  // forces it unless there is no bucket to put there. "my.bucket" stays in the path over https, as
  // a wildcard certificate covers only one label in front of the domain.
  const Case cases[] = {
      {"127.0.0.1:9000", false, BucketLookupAuto, "bucket", false},
      {"127.0.0.1:9000", false, BucketLookupDNS, "bucket", true},
      {"127.0.0.1:9000", false, BucketLookupDNS, "", false},
      {"s3.amazonaws.com", true, BucketLookupAuto, "bucket", true},
      {"s3.amazonaws.com", true, BucketLookupAuto, "my.bucket", false},
      {"s3.amazonaws.com", true, BucketLookupPath, "bucket", false},
  };
  for (const Case& c : cases) {
    // Built through privateNew because the lookup type is one of its arguments.
    Result<std::shared_ptr<Client>> client =
        privateNew(c.endpoint, credentials::NewStaticV4("k", "s", ""), c.secure, "", c.lookup);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ((*client)->isVirtualHostStyleRequest((*client)->EndpointURL(), c.bucket), c.want)
        << c.endpoint << " " << c.bucket;
  }
}

// How each kind of client signs each kind of request.
TEST(NewRequestTest, SigningChoice) {
  enum Kind { kV4, kV2, kAnonymous };
  struct Case {
    std::string name;
    Kind kind;
    bool secure;
    std::string method, object;
    std::string copy_source;
    std::string sha256;
    // 0 builds a request without a body, and -1 sends a body of unknown length.
    int64_t length;
    std::string want_auth_prefix;  // "" : no Authorization
    std::string want_content_sha;  // "" : header absent
  };
  const std::string streaming(s3signer::kStreamingSignAlgorithm);
  // Streaming needs everything at once: V4 keys, plain http, PUT, an object name, a known length
  // and no copy source. The first row meets all of these, and each http V4 row after it breaks one
  // or more and gets UNSIGNED-PAYLOAD. A digest given by the caller is used as it is.
  const Case cases[] = {
      {"object PUT over http streams", kV4, false, "PUT", "o", "", "", 5, "AWS4-HMAC-SHA256 Credential=", streaming},
      {"object PUT over https", kV4, true, "PUT", "o", "", "", 5, "AWS4-HMAC-SHA256 Credential=", "UNSIGNED-PAYLOAD"},
      {"object PUT over https with digest", kV4, true, "PUT", "o", "", "abc123", 5, "AWS4-HMAC-SHA256", "abc123"},
      {"copy over http", kV4, false, "PUT", "o", "src/obj", "", 0, "AWS4-HMAC-SHA256", "UNSIGNED-PAYLOAD"},
      {"bucket PUT over http", kV4, false, "PUT", "", "", "", 0, "AWS4-HMAC-SHA256", "UNSIGNED-PAYLOAD"},
      {"GET over http", kV4, false, "GET", "o", "", "", 0, "AWS4-HMAC-SHA256", "UNSIGNED-PAYLOAD"},
      {"unknown length over http", kV4, false, "PUT", "o", "", "", -1, "AWS4-HMAC-SHA256", "UNSIGNED-PAYLOAD"},
      {"V2", kV2, false, "PUT", "o", "", "", 5, "AWS k:", ""},
      {"anonymous", kAnonymous, false, "PUT", "o", "", "", 5, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The signature type travels with the credentials. As privateNew sets no override, that type
    // alone decides between V4, V2 and no signature.
    std::shared_ptr<credentials::Credentials> creds =
        c.kind == kV2 ? credentials::NewStatic("k", "s", "", credentials::SignatureV2)
        : c.kind == kAnonymous ? credentials::NewStatic("", "", "", credentials::SignatureAnonymous)
                               : credentials::NewStaticV4("k", "s", "");
    Result<std::shared_ptr<Client>> client = privateNew("127.0.0.1:9000", creds, c.secure, "", BucketLookupAuto);
    ASSERT_TRUE(client.ok());
    requestMetadata md;
    md.bucketName = "bucket";
    md.objectName = c.object;
    // Given up front, so that building the request needs no location lookup.
    md.bucketLocation = "us-east-1";
    md.contentSHA256Hex = c.sha256;
    if (!c.copy_source.empty()) md.customHeader.Set("X-Amz-Copy-Source", c.copy_source);
    if (c.length != 0) {
      md.contentBody = std::make_shared<io::BytesReader>("hello");
      // 5 is the true size of "hello"; with -1 the same body goes out without a stated length.
      md.contentLength = c.length;
    }
    Result<http::Request> req = (*client)->newRequest(c.method, md);
    ASSERT_TRUE(req.ok()) << req.error().Message();
    std::string auth = req->header.Get("Authorization");
    if (c.want_auth_prefix.empty()) {
      // Has tells a missing header from an empty one, which comparing the value with "" could not.
      EXPECT_FALSE(req->header.Has("Authorization"));
    } else {
      EXPECT_TRUE(auth.starts_with(c.want_auth_prefix)) << auth;
    }
    EXPECT_EQ(req->header.Get("X-Amz-Content-Sha256"), c.want_content_sha);
    // Without a known length there can be no Content-Length, so the body has to go out chunked.
    if (c.length < 0) {
      EXPECT_EQ(req->transfer_encoding, std::vector<std::string>{"chunked"});
    }
    EXPECT_FALSE(req->header.Get("User-Agent").empty());
  }
}

// Covers the edges of newRequest: zero length, empty method, presigning and a malformed method.
TEST(NewRequestTest, BodyLengthMethodAndPresign) {
  Result<std::shared_ptr<Client>> client = NewV4("127.0.0.1:9000", "k", "s", true);
  ASSERT_TRUE(client.ok());
  requestMetadata md;
  md.bucketName = "bucket";
  md.bucketLocation = "us-east-1";
  md.contentBody = std::make_shared<io::BytesReader>("ignored");
  // The length outranks the reader: with 0 the body is dropped even though contentBody is set.
  md.contentLength = 0;
  md.contentMD5Base64 = "1B2M2Y8AsgTpgAmY7PhCfg==";
  // An empty method falls back to POST.
  Result<http::Request> req = (*client)->newRequest("", md);
  ASSERT_TRUE(req.ok());
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->body, nullptr);
  // The digest is passed on unchanged, even though the body was dropped.
  EXPECT_EQ(req->header.Get("Content-Md5"), "1B2M2Y8AsgTpgAmY7PhCfg==");

  requestMetadata presign;
  presign.bucketName = "bucket";
  presign.objectName = "o";
  presign.bucketLocation = "us-east-1";
  presign.presignURL = true;
  presign.expires = 60;
  Result<http::Request> signed_url = (*client)->newRequest("GET", presign);
  ASSERT_TRUE(signed_url.ok());
  // A presigned request carries its signature in the query, so the URL works by itself; the absent
  // User-Agent below fits that, as whoever opens the URL sends their own.
  EXPECT_NE(signed_url->url.raw_query.find("X-Amz-Signature="), std::string::npos);
  EXPECT_FALSE(signed_url->header.Has("User-Agent"));

  (*client)->setOverrideSignerType(credentials::SignatureV4Streaming);
  Result<http::Request> unsigned_url = (*client)->newRequest("GET", presign);
  ASSERT_TRUE(unsigned_url.ok());
  EXPECT_EQ(unsigned_url->url.raw_query, "");

  Result<std::shared_ptr<Client>> anon = privateNew(
      "127.0.0.1:9000", credentials::NewStatic("", "", "", credentials::SignatureAnonymous), false, "", BucketLookupAuto);
  ASSERT_TRUE(anon.ok());
  // There is no key to sign with, so presigning has to fail and must not return a plain URL.
  Result<http::Request> refused = (*anon)->newRequest("GET", presign);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Message(), "Presigned URLs cannot be generated with anonymous credentials.");

  // A method must be a single HTTP token, and the space breaks that.
  EXPECT_FALSE((*client)->newRequest("GE T", md).ok());
}

// Which hash an upload computes, by signature type and scheme.
TEST(HashMaterialsTest, ByOverride) {
  struct Case {
    credentials::SignatureType type;
    bool secure;
    std::string want;  // the one hash name, "" for none
  };
  // With V4, https needs only md5 while plain http takes sha256 for the signed payload.
  // SignatureDefault over http gives the same as V4, anonymous requests get md5, and V2 and
  // streaming get none.
  const Case cases[] = {
      {credentials::SignatureV4, true, "md5"},          {credentials::SignatureV4, false, "sha256"},
      {credentials::SignatureDefault, false, "sha256"}, {credentials::SignatureAnonymous, false, "md5"},
      {credentials::SignatureV2, true, ""},             {credentials::SignatureV4Streaming, false, ""},
  };
  for (const Case& c : cases) {
    Result<std::shared_ptr<Client>> client =
        privateNew("127.0.0.1:9000", credentials::NewStaticV4("k", "s", ""), c.secure, "", BucketLookupAuto);
    ASSERT_TRUE(client.ok());
    (*client)->setOverrideSignerType(c.type);
    // algos maps a hash name to its running hasher; sums starts empty, since nothing has been
    // hashed yet.
    auto [algos, sums] = (*client)->hashMaterials();
    EXPECT_TRUE(sums.empty());
    if (c.want.empty()) {
      EXPECT_TRUE(algos.empty());
    } else {
      ASSERT_EQ(algos.size(), 1u);
      // Asserted before the lookups below, because operator[] on a missing name would insert an
      // empty entry.
      ASSERT_TRUE(algos.count(c.want));
      algos[c.want]->Write("");
      // The digest size proves that the right hasher sits behind the name: md5 gives 16 bytes,
      // sha256 gives 32.
      EXPECT_EQ(algos[c.want]->Sum().size(), c.want == "md5" ? 16u : 32u);
    }
  }
}

}  // namespace
}  // namespace dorvu::s3
