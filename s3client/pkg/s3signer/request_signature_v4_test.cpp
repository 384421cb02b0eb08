#include "s3client/pkg/s3signer/request_signature_v4.h"

#include <gtest/gtest.h>

#include <thread>

#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/s3signer/signer_test_util.h"

namespace dorvu::s3::s3signer {
namespace {

using testing::FixedClock;
using testing::kAccessKey;
using testing::kExampleTime;
using testing::kSecretKey;
using testing::MakeRequest;

const FixedClock kClock(kExampleTime);

// The signature part of an Authorization header.
std::string SignatureOf(const http::Request& req) {
  std::string auth = req.header.Get("Authorization");
  size_t at = auth.rfind("Signature=");
  return at == std::string::npos ? std::string() : auth.substr(at + 10);
}

TEST(SignV4Test, PublishedVectors) {
  const std::string body_hash = digest::Sha256Hex("Welcome to Amazon S3.");
  struct Case {
    std::string method, url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string signed_headers, signature;
  };
  const Case cases[] = {
      {"GET",
       "https://examplebucket.s3.amazonaws.com/test.txt",
       {{"Range", "bytes=0-9"}, {"X-Amz-Content-Sha256", std::string(kEmptySHA256)}},
       "host;range;x-amz-content-sha256;x-amz-date",
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"PUT",
       "https://examplebucket.s3.amazonaws.com/test$file.text",
       {{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
        {"X-Amz-Content-Sha256", body_hash},
        {"X-Amz-Storage-Class", "REDUCED_REDUNDANCY"}},
       "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"GET",
       "https://examplebucket.s3.amazonaws.com/?lifecycle",
       {{"X-Amz-Content-Sha256", std::string(kEmptySHA256)}},
       "host;x-amz-content-sha256;x-amz-date",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"GET",
       "https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J",
       {{"X-Amz-Content-Sha256", std::string(kEmptySHA256)}},
       "host;x-amz-content-sha256;x-amz-date",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const Case& c : cases) {
    http::Request req = MakeRequest(c.method, c.url);
    for (const auto& [k, v] : c.headers) req.header.Set(k, v);
    SignV4(req, kAccessKey, kSecretKey, "", "us-east-1", kClock);
    EXPECT_EQ(req.header.Get("X-Amz-Date"), "20130524T000000Z") << c.url;
    EXPECT_EQ(req.header.Get("Authorization"),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, SignedHeaders=" +
                  c.signed_headers + ", Signature=" + c.signature)
        << c.method << " " << c.url;
  }
}

TEST(SignV4Test, EmptyKeysLeaveTheRequestAlone) {
  for (auto [ak, sk] : {std::pair{kAccessKey, ""}, std::pair{"", kSecretKey}}) {
    http::Request req = MakeRequest("GET", "https://examplebucket.s3.amazonaws.com/?b=2&a=1");
    SignV4(req, ak, sk, "", "us-east-1", kClock);
    EXPECT_TRUE(req.header.empty());
    EXPECT_EQ(req.url.raw_query, "b=2&a=1");
    PreSignV4(req, ak, sk, "", "us-east-1", 60, kClock);
    EXPECT_EQ(req.url.raw_query, "b=2&a=1");
  }
}

TEST(SignV4Test, SignedHeaderSet) {
  http::Request req = MakeRequest("PUT", "https://h.example.com/b/o");
  req.header.Set("Content-Type", "text/plain");
  req.header.Set("User-Agent", "dorvu");
  req.header.Set("Content-Length", "3");
  req.header.Set("Content-Md5", "abc");
  req.header.Add("X-Amz-Meta-Two", "a");
  req.header.Add("X-Amz-Meta-Two", "b");
  SignV4(req, kAccessKey, kSecretKey, "TOKEN", "eu-west-1", kClock);
  EXPECT_EQ(getSignedHeaders(req, kV4IgnoredHeaders),
            "content-md5;host;x-amz-date;x-amz-meta-two;x-amz-security-token");
  EXPECT_EQ(req.header.Get("X-Amz-Security-Token"), "TOKEN");
  EXPECT_NE(getCanonicalHeaders(req, kV4IgnoredHeaders).find("\nx-amz-meta-two:a,b\n"), std::string::npos);
  // Streaming signatures do sign the content length.
  EXPECT_EQ(getSignedHeaders(req, kIgnoredStreamingHeaders),
            "content-length;content-md5;host;x-amz-date;x-amz-meta-two;x-amz-security-token");
}

TEST(SignV4Test, HeaderValuesAreTrimmedAndFolded) {
  // Servers sign the values with blanks trimmed and inner runs folded to one
  // blank; a value sent with extra blanks must sign as its folded form.
  auto signed_with = [](const std::string& value) {
    http::Request req = MakeRequest("GET", "https://h.example.com/o");
    req.header.Set("X-Amz-Meta-Note", value);
    SignV4(req, kAccessKey, kSecretKey, "", "us-east-1", kClock);
    return SignatureOf(req);
  };
  const std::string folded = signed_with("a b c");
  for (const char* value : {"  a b c", "a b c  ", "a   b \t c", "\ta  b   c\t"}) {
    EXPECT_EQ(signed_with(value), folded) << value;
  }
  EXPECT_NE(signed_with("a bc"), folded);
  EXPECT_EQ(TrimAll("  a  \t b  "), "a b");
  EXPECT_EQ(TrimAll("   "), "");
}

TEST(SignV4Test, CanonicalQueryBecomesTheSentQuery) {
  http::Request req = MakeRequest("GET", "https://h.example.com/b?b=2&a=1&a=0&sp=x+y&slash=a%2Fb&t=~*");
  SignV4(req, kAccessKey, kSecretKey, "", "us-east-1", kClock);
  EXPECT_EQ(req.url.raw_query, "a=1&a=0&b=2&slash=a%2Fb&sp=x%20y&t=~%2A");
  EXPECT_EQ(req.url.RequestURI(), "/b?a=1&a=0&b=2&slash=a%2Fb&sp=x%20y&t=~%2A");
}

TEST(PreSignV4Test, PublishedVector) {
  http::Request req = MakeRequest("GET", "https://examplebucket.s3.amazonaws.com/test.txt");
  PreSignV4(req, kAccessKey, kSecretKey, "", "us-east-1", 86400, kClock);
  EXPECT_EQ(req.url.String(),
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
  EXPECT_TRUE(req.header.empty());
}

TEST(PreSignV4Test, SessionTokenAndExistingQuery) {
  http::Request req = MakeRequest("GET", "https://h.example.com/o?X-Amz-Expires=1&response-content-type=a b");
  PreSignV4(req, kAccessKey, kSecretKey, "tok/en", "us-east-1", 600, kClock);
  const std::string q = req.url.raw_query;
  EXPECT_NE(q.find("X-Amz-Expires=600&"), std::string::npos) << q;
  EXPECT_EQ(q.find("X-Amz-Expires=1&"), std::string::npos) << q;
  EXPECT_NE(q.find("&X-Amz-Security-Token=tok%2Fen&"), std::string::npos) << q;
  EXPECT_NE(q.find("&response-content-type=a%20b&X-Amz-Signature="), std::string::npos) << q;
  EXPECT_EQ(q.size() - q.rfind("&X-Amz-Signature=") - 17, 64u);
}

TEST(SignV4Test, PostPolicyAndCredential) {
  const TimePoint t{std::chrono::seconds(kExampleTime)};
  EXPECT_EQ(GetCredential(kAccessKey, "us-east-1", t), "AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request");
  // Computed independently (Python hmac) over the same chain.
  const std::string policy = "eyJjb25kaXRpb25zIjpbXX0=";
  EXPECT_EQ(PostPresignSignatureV4(policy, t, kSecretKey, "us-east-1"),
            "d67bd2df67495e3925c34aa34b62b6d79bccbd89f26339ac11d91c5b33a251ff");
}

TEST(ClockTest, TimeForms) {
  const TimePoint t{std::chrono::seconds(kExampleTime + 3600 * 13 + 60 * 4 + 5)};
  EXPECT_EQ(Timestamp(t), "20130524T130405Z");
  EXPECT_EQ(DateStamp(t), "20130524");
  EXPECT_EQ(HttpDate(t), "Fri, 24 May 2013 13:04:05 GMT");
  EXPECT_EQ(UnixSeconds(t + std::chrono::milliseconds(999)), kExampleTime + 47045);
}

// The signing key is remembered per thread; a change of secret, region or
// day must never be answered from the remembered one.
TEST(SigningKeyTest, RememberedKeyFollowsSecretRegionAndDay) {
  using testing::kExampleTime;
  const TimePoint day1{std::chrono::seconds(kExampleTime)};
  const TimePoint later_same_day = day1 + std::chrono::hours(5);
  const TimePoint day2 = day1 + std::chrono::hours(24);
  auto fresh = [](std::string_view secret, std::string_view region, TimePoint t) {
    std::string k = digest::HmacSha256("AWS4" + std::string(secret), DateStamp(t));
    k = digest::HmacSha256(k, region);
    k = digest::HmacSha256(k, "s3");
    return digest::HmacSha256(k, "aws4_request");
  };
  struct Call {
    std::string secret, region;
    TimePoint t;
  };
  const Call calls[] = {
      {"secret-a", "us-east-1", day1}, {"secret-a", "us-east-1", later_same_day}, {"secret-b", "us-east-1", day1},
      {"secret-a", "us-east-1", day1}, {"secret-a", "eu-west-1", day1},           {"secret-a", "eu-west-1", day2},
      {"secret-a", "us-east-1", day1},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(getSigningKey(c.secret, c.region, c.t), fresh(c.secret, c.region, c.t)) << c.secret << " " << c.region;
  }
  std::string from_other_thread;
  std::thread other([&] { from_other_thread = getSigningKey("secret-b", "ap-south-1", day2); });
  other.join();
  EXPECT_EQ(from_other_thread, fresh("secret-b", "ap-south-1", day2));
  EXPECT_EQ(getSigningKey("secret-a", "us-east-1", day1), fresh("secret-a", "us-east-1", day1));
}

}  // namespace
}  // namespace dorvu::s3::s3signer
