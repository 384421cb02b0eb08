/*
 * Tests ParseURL and ParseQuery on good and bad input, and URL::String by writing parsed text
 * back. Fields and request line are checked side by side, since a path such as /a%2Fb must be
 * decoded in one and stay as written in the other.
 */
#include "s3client/pkg/http/url.h"

#include <gtest/gtest.h>

namespace dorvu::s3::http {
namespace {

TEST(URLTest, Parse) {
  struct Case {
    std::string in;
    std::string scheme, host, path, raw_query, request_uri;
  };
  const Case cases[] = {
      {"https://examplebucket.s3.amazonaws.com/test.txt", "https", "examplebucket.s3.amazonaws.com", "/test.txt", "",
       "/test.txt"},
      {"http://127.0.0.1:9000/b/o%20k?uploads&prefix=a%2Fb", "http", "127.0.0.1:9000", "/b/o k",
       "uploads&prefix=a%2Fb", "/b/o%20k?uploads&prefix=a%2Fb"},
      {"HTTPS://[::1]:443/", "https", "[::1]:443", "/", "", "/"},
      {"http://host", "http", "host", "", "", "/"},
      {"http://host/a%2Fb", "http", "host", "/a/b", "", "/a%2Fb"},  // the written form is kept
  };
  for (const Case& c : cases) {
    Result<URL> u = ParseURL(c.in);
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.error().Message();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->path, c.path) << c.in;
    EXPECT_EQ(u->raw_query, c.raw_query) << c.in;
    EXPECT_EQ(u->RequestURI(), c.request_uri) << c.in;
  }
  // Each text breaks another rule: a bad escape in the path, a port that is not digits, a control
  // character, and a colon with no scheme before it.
  for (const char* bad : {"http://host/%zz", "http://host:port/", "http://host/\n", ":no-scheme"}) {
    EXPECT_FALSE(ParseURL(bad).ok()) << bad;
  }
  Result<URL> opaque = ParseURL("a:b/c");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->opaque, "b/c");
}

TEST(URLTest, StringRoundTrip) {
  for (const char* text : {"https://h.example.com/b/a%20b?x=1&y=%2F", "http://user@h:9000/", "https://h/p#frag"}) {
    Result<URL> u = ParseURL(text);
    ASSERT_TRUE(u.ok()) << text;
    EXPECT_EQ(u->String(), text);
  }
  EXPECT_TRUE(URL().IsEmpty());
  EXPECT_FALSE(ParseURL("http://h")->IsEmpty());
}

TEST(URLTest, ParseQuery) {
  // One text mixes a repeated key, a key without =, both forms of a blank, an empty pair and an
  // empty value with two bad pairs, which must vanish without disturbing the rest.
  ParsedQuery q = ParseQuery("b=2&a=1&a=0&flag&sp=a+b%20c&bad=%zz&semi=1;x=2&&e=");
  EXPECT_EQ(q.values, (Values{{"a", {"1", "0"}}, {"b", {"2"}}, {"flag", {""}}, {"sp", {"a b c"}}, {"e", {""}}}));
  EXPECT_FALSE(q.err.ok());
  EXPECT_TRUE(ParseQuery("").values.empty());
}

}  // namespace
}  // namespace dorvu::s3::http
