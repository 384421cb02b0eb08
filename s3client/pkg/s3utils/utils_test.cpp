/*
 * Pins down, row by row, the answers of the endpoint tests, the name checks and the encoders.
 * Nearly every test has the same shape: a local struct for a row, a table of inputs with the
 * wanted answers, and a loop over it; where the loop streams the input, a failure names its row.
 * The endpoint tests that take a URL get one from Host(), the others pass plain text. No state is
 * carried from one test to the next, so tests and rows can be added in any order.
 */
#include "s3client/pkg/s3utils/utils.h"

#include <gtest/gtest.h>

namespace dorvu::s3::s3utils {
namespace {

// The host goes in exactly as given, without parsing, so "localhost:9000" reaches the tested
// function as one text with its port.
http::URL Host(std::string host, std::string scheme = "https") {
  http::URL u;
  u.scheme = std::move(scheme);
  u.host = std::move(host);
  return u;
}

TEST(RegionTest, FromHost) {
  struct Case {
    std::string host;
    std::string region;
  };
  // An empty region means that the host names none. The Amazon domain has to end the host, so a
  // port or a further domain behind it gives "". The two Amazon domains do not mix either:
  // "cn-north-1" is read under amazonaws.com.cn, while "eu-west-1" under that same domain gives
  // "".
  const Case cases[] = {
      {"s3.dualstack.eu-west-1.amazonaws.com", "eu-west-1"},
      {"s3-eu-west-1.amazonaws.com", "eu-west-1"},
      {"s3.eu-central-1.amazonaws.com", "eu-central-1"},
      {"s3.cn-north-1.amazonaws.com.cn", "cn-north-1"},
      {"s3-fips-us-gov-west-1.amazonaws.com", "us-gov-west-1"},
      {"s3-fips.dualstack.us-gov-west-1.amazonaws.com", "us-gov-west-1"},
      {"s3-us-gov-west-1.amazonaws.com", "us-gov-west-1"},
      {"s3-fips.us-east-1.amazonaws.com", "fips.us-east-1"},
      {"s3.amazonaws.com", ""},
      {"s3-external-1.amazonaws.com", ""},
      {"s3.example.com", ""},
      {"s3.eu-west-1.amazonaws.com:443", ""},
      {"s3.us-west-2.amazonaws.com.evil.net", ""},
      {"s3.eu-west-1.amazonaws.com.cn", ""},
      {"localhost:9000", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetRegionFromURL(Host(c.host)), c.region) << c.host;
  EXPECT_EQ(GetRegionFromURL(http::URL()), "");
}

TEST(EndpointTest, Predicates) {
  struct Case {
    std::string host;
    // The rows fill these flags by position, in the order amazon, gov, fips, google. Swapping two
    // of them still compiles, so keep the declaration and the rows in step.
    bool amazon, gov, fips, google;
  };
  // The predicates are not exclusive: "s3-fips-us-gov-west-1.amazonaws.com" has to answer true for
  // Amazon, government cloud and FIPS at once, while the Google host answers true for Google
  // alone.
  const Case cases[] = {
      {"s3.amazonaws.com", true, false, false, false},
      {"s3-external-1.amazonaws.com", true, false, false, false},
      {"s3.amazonaws.com:443", false, false, false, false},
      {"s3.eu-west-1.amazonaws.com", true, false, false, false},
      {"s3-us-gov-west-1.amazonaws.com", true, true, false, false},
      {"s3-fips-us-gov-west-1.amazonaws.com", true, true, true, false},
      {"s3-fips.us-west-2.amazonaws.com", true, false, true, false},
      {"s3-fips.dualstack.us-east-2.amazonaws.com", true, false, true, false},
      {"storage.googleapis.com", false, false, false, true},
      {"play.example.com", false, false, false, false},
  };
  for (const Case& c : cases) {
    http::URL u = Host(c.host);
    EXPECT_EQ(IsAmazonEndpoint(u), c.amazon) << c.host;
    EXPECT_EQ(IsAmazonGovCloudEndpoint(u), c.gov) << c.host;
    EXPECT_EQ(IsAmazonFIPSEndpoint(u), c.fips) << c.host;
    EXPECT_EQ(IsGoogleEndpoint(u), c.google) << c.host;
  }
  // With no host filled in, a URL belongs to no service, so each predicate has to answer false.
  http::URL empty;
  EXPECT_FALSE(IsAmazonEndpoint(empty));
  EXPECT_FALSE(IsAmazonGovCloudEndpoint(empty));
  EXPECT_FALSE(IsAmazonFIPSEndpoint(empty));
  EXPECT_FALSE(IsGoogleEndpoint(empty));
}

TEST(EndpointTest, VirtualHostSupported) {
  struct Case {
    std::string scheme, host, bucket;
    bool want;
  };
  // The dot in "my.bucket" matters only under https: a wildcard certificate covers a single label,
  // so my.bucket.s3.amazonaws.com would not match it. Over http there is no certificate to match,
  // and the same bucket is accepted. Hosts outside Amazon and Google are refused under either
  // scheme.
  const Case cases[] = {
      {"https", "s3.amazonaws.com", "my.bucket", false},
      {"http", "s3.amazonaws.com", "my.bucket", true},
      {"https", "s3.amazonaws.com", "mybucket", true},
      {"https", "storage.googleapis.com", "mybucket", true},
      {"https", "play.example.com", "mybucket", false},
      {"http", "127.0.0.1:9000", "mybucket", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsVirtualHostSupported(Host(c.host, c.scheme), c.bucket), c.want) << c.scheme << " " << c.host;
  }
  EXPECT_FALSE(IsVirtualHostSupported(http::URL(), "mybucket"));
}

TEST(EndpointTest, ValidDomain) {
  struct Case {
    std::string host;
    bool want;
  };
  // White space around the host is ignored, including the Unicode kinds, but a host of nothing
  // else is refused. The last two rows mark the length limit: 255 characters pass, 256 do not. A
  // port fails because of its colon, and a single label such as "localhost" is enough.
  const Case cases[] = {
      {"localhost", true},
      {"  s3.example.com\t", true},
      {"\xc2\xa0s3.example.com\xe3\x80\x80", true},  // no-break space and ideographic space
      {"-s3.example.com", false},
      {"s3.example.com.", false},
      {"_s3.example.com", false},
      {"s3!.example.com", false},
      {"s3.example.com:9000", false},
      {"", false},
      {"   ", false},
      {std::string(256, 'a'), false},
      {std::string(255, 'a'), true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDomain(c.host), c.want) << c.host;
}

TEST(EndpointTest, ValidIP) {
  struct Case {
    std::string ip;
    bool want;
  };
  const Case cases[] = {
      {"192.168.1.10", true}, {"::1", true},        {"2001:db8::ff00:42:8329", true}, {"::ffff:10.0.0.1", true},
      {"256.1.1.1", false},   {"1.2.3", false},     {"localhost", false},             {"", false},
      {"01.2.3.4", false},    {"[::1]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidIP(c.ip), c.want) << c.ip;
}

TEST(NameTest, BucketNames) {
  struct Case {
    std::string name;
    std::string relaxed;  // "" when valid
    std::string strict;
  };
  const std::string kInvalid = "Bucket name contains invalid characters";
  // The wanted message also fixes which check wins. Three blanks are long enough but must be
  // reported as empty, whereas " ab" counts three characters and fails for its blank.
  // "999999.1.1.1" is no real address, yet it is refused as one because it has the form of four
  // dotted numbers. Upper case, "_" and ":" separate the two checks: the relaxed one lets them
  // pass, the strict one does not.
  const Case cases[] = {
      {"mybucket", "", ""},
      {"my.bucket-1", "", ""},
      {"ab", "Bucket name cannot be smaller than 3 characters", "Bucket name cannot be smaller than 3 characters"},
      {std::string(64, 'a'), "Bucket name cannot be greater than 63 characters",
       "Bucket name cannot be greater than 63 characters"},
      {std::string(63, 'a'), "", ""},
      {"192.168.1.10", "Bucket name cannot be an ip address", "Bucket name cannot be an ip address"},
      {"999999.1.1.1", "Bucket name cannot be an ip address", "Bucket name cannot be an ip address"},
      {"my..bucket", kInvalid, kInvalid},
      {"mybucket-", kInvalid, kInvalid},
      {"MyBucket", "", kInvalid},
      {"my_bucket", "", kInvalid},
      {"my:bucket", "", kInvalid},
      {"   ", "Bucket name cannot be empty", "Bucket name cannot be empty"},
      {"", "Bucket name cannot be empty", "Bucket name cannot be empty"},
      {" ab", kInvalid, kInvalid},
      {"my bucket", kInvalid, kInvalid},
      {"caf\xc3\xa9", kInvalid, kInvalid},
  };
  for (const Case& c : cases) {
    // Success is mapped to "" so that one comparison covers both the verdict and the message text.
    EXPECT_EQ(CheckValidBucketName(c.name).ok() ? "" : CheckValidBucketName(c.name).Message(), c.relaxed) << c.name;
    EXPECT_EQ(CheckValidBucketNameStrict(c.name).ok() ? "" : CheckValidBucketNameStrict(c.name).Message(), c.strict)
        << c.name;
  }
}

TEST(NameTest, ObjectNames) {
  struct Case {
    std::string name;
    std::string object;  // "" when valid
    std::string prefix;
  };
  const std::string kLong = "Object name cannot be greater than 1024 characters";
  const std::string kUtf8 = "Object name with non UTF-8 strings are not supported";
  // The two checks part only on empty or blank text: an object needs a name, while an empty prefix
  // is valid. The limit of 1024 and the demand for valid UTF-8 hold for both.
  const Case cases[] = {
      {"photos/puppy.jpg", "", ""},
      {std::string(1024, 'a'), "", ""},
      {std::string(1025, 'a'), kLong, kLong},
      {"   ", "Object name cannot be empty", ""},
      {"", "Object name cannot be empty", ""},
      {"bad\xff", kUtf8, kUtf8},
      {"\xed\xa0\x80", kUtf8, kUtf8},  // a surrogate
      {"\xc0\xaf", kUtf8, kUtf8},      // an overlong form
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "", ""},
  };
  for (const Case& c : cases) {
    Error o = CheckValidObjectName(c.name);
    Error p = CheckValidObjectNamePrefix(c.name);
    EXPECT_EQ(o.ok() ? "" : o.Message(), c.object) << c.name;
    EXPECT_EQ(p.ok() ? "" : p.Message(), c.prefix) << c.name;
  }
}

TEST(EncodeTest, EncodePath) {
  struct Case {
    std::string in, want;
  };
  // Replacement works byte by byte: "\xe2\x82" is a three-byte character cut short, and its two
  // bytes give two "%EF%BF%BD". In new rows mind the C++ escapes: "\x" takes in every hex digit
  // that follows, so "a\xffz" works only because "z" is not one.
  const Case cases[] = {
      {"a b/c+d", "a%20b/c%2Bd"},
      {"\xc3\xa9", "%C3%A9"},
      {"photos/2024/a.b~c_d-e", "photos/2024/a.b~c_d-e"},
      {"", ""},
      {"100%", "100%25"},
      {"a\xffz", "a%EF%BF%BDz"},
      {"\xe2\x82", "%EF%BF%BD%EF%BF%BD"},
      {"\xf0\x9f\x98\x80", "%F0%9F%98%80"},
      {"?#&=", "%3F%23%26%3D"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodePath(c.in), c.want) << c.in;
}

TEST(EncodeTest, QueryEncode) {
  struct Case {
    http::Values in;
    std::string want;
  };
  // A key with an empty list of values vanishes from the text, while a key with one empty value
  // stays as "uploads=". Keys sort by bytes, which puts "B" (0x42) before "a" (0x61), but the
  // values of a key keep their given order, as "a=1&a=0" shows.
  const Case cases[] = {
      {{{"prefix", {"a/b c"}}, {"delimiter", {"/"}}}, "delimiter=%2F&prefix=a%2Fb%20c"},
      {{{"uploads", {""}}}, "uploads="},
      {{{"k", {"a", "b"}}}, "k=a&k=b"},
      {{{"empty", {}}, {"x", {"1"}}}, "x=1"},
      {{{"b", {"2"}}, {"a", {"1", "0"}}, {"B", {"3"}}}, "B=3&a=1&a=0&b=2"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QueryEncode(c.in), c.want);
}

TEST(EncodeTest, TrimSpace) {
  // "\xc2\x85" is U+0085 (next line) and "\xe2\x80\xa8" is U+2028 (line separator), both white
  // space in Unicode. The blank between "x" and "y" has to survive.
  EXPECT_EQ(TrimSpace(" \t\xc2\x85 x y\xe2\x80\xa8\n"), "x y");
  // A byte that is not valid UTF-8 is not white space, so trimming stops at it and keeps it.
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
  EXPECT_EQ(TrimSpace("   "), "");
}

}  // namespace
}  // namespace dorvu::s3::s3utils
