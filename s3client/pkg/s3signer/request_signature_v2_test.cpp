#include "s3client/pkg/s3signer/request_signature_v2.h"

#include <gtest/gtest.h>

#include "s3client/pkg/s3signer/signer_test_util.h"

namespace dorvu::s3::s3signer {
namespace {

using testing::FixedClock;
using testing::kAccessKey;
using testing::kSecretKey;
using testing::MakeRequest;

const FixedClock kClock(1175000000);

std::string Resource(const std::string& url, bool virtual_host) {
  http::Request req = MakeRequest("GET", url);
  std::string out;
  writeCanonicalizedResource(out, req, virtual_host);
  return out;
}

TEST(SignV2Test, PublishedVectors) {
  struct Case {
    std::string method, path, date, content_type, signature;
  };
  const Case cases[] = {
      {"GET", "/photos/puppy.jpg", "Tue, 27 Mar 2007 19:36:42 +0000", "", "bWq2s1WEIj+Ydj0vQ697zp+IXMU="},
      {"PUT", "/photos/puppy.jpg", "Tue, 27 Mar 2007 21:15:45 +0000", "image/jpeg", "MyyxeRY7whkBe+bq8fHCL/2kKUg="},
      {"GET", "/?prefix=photos&max-keys=50&marker=puppy", "Tue, 27 Mar 2007 19:42:41 +0000", "",
       "htDYFYduRNen8P9ZfE/s9SuKy0U="},
      {"GET", "/?acl", "Tue, 27 Mar 2007 19:44:46 +0000", "", "c2WLPFtWHVgbEmeEG93a4cG37dM="},
  };
  for (const Case& c : cases) {
    http::Request req = MakeRequest(c.method, "http://johnsmith.s3.amazonaws.com" + c.path);
    req.header.Set("Date", c.date);
    if (!c.content_type.empty()) req.header.Set("Content-Type", c.content_type);
    SignV2(req, kAccessKey, kSecretKey, true, kClock);
    EXPECT_EQ(req.header.Get("Authorization"), "AWS AKIAIOSFODNN7EXAMPLE:" + c.signature) << c.method << c.path;
    EXPECT_EQ(req.header.Get("Date"), c.date);  // an existing Date is signed and kept
  }
}

TEST(SignV2Test, EmptyKeysAndMissingDate) {
  for (auto [ak, sk] : {std::pair{"", kSecretKey}, std::pair{kAccessKey, ""}}) {
    http::Request req = MakeRequest("GET", "http://johnsmith.s3.amazonaws.com/photos/puppy.jpg");
    SignV2(req, ak, sk, true, kClock);
    EXPECT_TRUE(req.header.empty());
    PreSignV2(req, ak, sk, 60, true, kClock);
    EXPECT_EQ(req.url.raw_query, "");
  }
  http::Request req = MakeRequest("GET", "http://johnsmith.s3.amazonaws.com/photos/puppy.jpg");
  SignV2(req, kAccessKey, kSecretKey, true, kClock);
  EXPECT_EQ(req.header.Get("Date"), "Tue, 27 Mar 2007 12:53:20 GMT");
}

TEST(SignV2Test, CanonicalResource) {
  struct Case {
    std::string url;
    bool virtual_host;
    std::string want;
  };
  const Case cases[] = {
      {"http://h.example.com/b?uploads&prefix=a", false, "/b?uploads"},
      {"http://h.example.com/b/o?uploadId=u1&partNumber=3", false, "/b/o?partNumber=3&uploadId=u1"},
      {"http://h.example.com/b/o?versionId=a%20b", false, "/b/o?versionId=a b"},
      {"http://h.example.com/b/o?versionId=1&versionId=2&x=y", false, "/b/o?versionId=1"},
      {"http://h.example.com/b/o?bad=%zz&acl", false, "/b/o?acl"},
      {"http://bucket.h.example.com/photo%201.jpg", true, "/bucket/photo%201.jpg"},
      {"http://bucket.h.example.com/photo%201.jpg", false, "/photo%201.jpg"},
      {"http://localhost:9000/photo%201.jpg", true, "/photo%201.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resource(c.url, c.virtual_host), c.want) << c.url;
}

TEST(SignV2Test, CanonicalHeaders) {
  http::Request req = MakeRequest("PUT", "http://h.example.com/b/o");
  req.header.Set("X-Amz-Meta-B", "2");
  req.header.Set("X-Amz-Date", "d");
  req.header.Set("Content-Type", "t");
  req.header.Add("X-Amz-Meta-List", " x ");
  req.header.Add("X-Amz-Meta-List", "y");
  req.header.Set("Host", "h.example.com");
  EXPECT_EQ(stringToSignV2(req, false), "PUT\n\nt\n\nx-amz-date:d\nx-amz-meta-b:2\nx-amz-meta-list: x ,y\n/b/o");
}

TEST(PreSignV2Test, PublishedVector) {
  const int64_t expires_at = 1175139620;
  http::Request req = MakeRequest("GET", "http://johnsmith.s3.amazonaws.com/photos/puppy.jpg");
  PreSignV2(req, kAccessKey, kSecretKey, 3600, true, FixedClock(expires_at - 3600));
  EXPECT_EQ(req.url.raw_query,
            "AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE&Expires=1175139620&Signature=NpgCjnDzrM%2BWFzoENXmpNDUsSn8%3D");
}

TEST(PreSignV2Test, SignatureEncodingAndGoogleKey) {
  // This instant's signature holds both "+" and "/" (computed independently).
  http::Request req = MakeRequest("GET", "http://johnsmith.s3.amazonaws.com/photos/puppy.jpg");
  PreSignV2(req, kAccessKey, kSecretKey, 7, true, FixedClock(1175139620));
  EXPECT_EQ(req.url.raw_query,
            "AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE&Expires=1175139627&Signature=X%2Bvn/EopFnsuuFAkT1tnyJgCi/0%3D");

  struct Case {
    std::string host;
    std::string query;  // before the signature
  };
  const Case cases[] = {
      {"bucket.storage.googleapis.com",
       "Expires=1175000060&GoogleAccessId=AKIAIOSFODNN7EXAMPLE&response-content-type=a%2Fb"},
      {"storage.googleapis.com",
       "AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE&Expires=1175000060&response-content-type=a%2Fb"},
      {"johnsmith.s3.amazonaws.com",
       "AWSAccessKeyId=AKIAIOSFODNN7EXAMPLE&Expires=1175000060&response-content-type=a%2Fb"},
  };
  for (const Case& c : cases) {
    http::Request r = MakeRequest("GET", "https://" + c.host + "/o?response-content-type=a/b");
    PreSignV2(r, kAccessKey, kSecretKey, 60, true, kClock);
    EXPECT_EQ(r.url.raw_query.rfind(c.query + "&Signature=", 0), 0u) << c.host << ": " << r.url.raw_query;
  }
}

TEST(PostPresignSignatureV2Test, KnownAnswer) {
  // Computed independently (Python hmac).
  EXPECT_EQ(PostPresignSignatureV2("eyJjb25kaXRpb25zIjpbXX0=", kSecretKey), "gMrwfreebYA3kuYKuHo5ds1C9HM=");
}

}  // namespace
}  // namespace dorvu::s3::s3signer
