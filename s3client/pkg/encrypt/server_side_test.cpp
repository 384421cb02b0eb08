/*
 * Checks key length validation, the headers an SSE-C description writes, and switching between the
 * two roles. Marshalled header tables are compared, so the tests need no access to the concrete
 * key class.
 */
#include "s3client/pkg/encrypt/server_side.h"

#include <gtest/gtest.h>

namespace dorvu::s3::encrypt {
namespace {

const std::string kKey = "32byteslongsecretkeymustbegiven1";

TEST(ServerSideTest, RefusesKeysOfOtherLengths) {
  // 31 and 33 sit on either side of the one accepted length.
  for (size_t n : {0, 16, 31, 33, 64}) {
    Result<std::shared_ptr<const ServerSide>> s = NewSSEC(std::string(n, 'k'));
    EXPECT_FALSE(s.ok()) << n;
    // The key itself never appears in the error.
    if (!s.ok()) {
      EXPECT_EQ(s.error().Message().find("kkkk"), std::string::npos);
    }
  }
}

TEST(ServerSideTest, MarshalSetsThreeHeaders) {
  ASSERT_EQ(kKey.size(), 32u);
  auto s = NewSSEC(kKey);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->Type(), "SSE-C");
  http::Header h;
  (*s)->Marshal(h);
  (*s)->Marshal(h);  // twice: still one value each
  // Marshal replaces values, so the second call adds neither names nor values.
  ASSERT_EQ(h.size(), 3u);
  for (const auto& [name, values] : h) EXPECT_EQ(values.size(), 1u) << name;
  EXPECT_EQ(h.Get("X-Amz-Server-Side-Encryption-Customer-Algorithm"), "AES256");
  EXPECT_EQ(h.Get("X-Amz-Server-Side-Encryption-Customer-Key"), "MzJieXRlc2xvbmdzZWNyZXRrZXltdXN0YmVnaXZlbjE=");
  // Get canonicalises its argument, so "MD5" finds the entry stored as "Md5".
  const std::string md5 = h.Get("X-Amz-Server-Side-Encryption-Customer-Key-MD5");
  // 16 digest bytes make five full groups of three and one byte over: 6 groups of 4 characters,
  // the last ending in "==".
  EXPECT_EQ(md5.size(), 24u);
  EXPECT_EQ(md5.substr(22), "==");
  // The raw map is looked up without canonicalising, which proves the stored spelling.
  EXPECT_TRUE(h.map().count("X-Amz-Server-Side-Encryption-Customer-Key-Md5"));
}

TEST(ServerSideTest, CopyRoleRoundTrip) {
  auto s = NewSSEC(kKey);
  ASSERT_TRUE(s.ok());
  http::Header own, copy, back;
  (*s)->Marshal(own);
  auto c = SSECopy(*s);
  c->Marshal(copy);
  ASSERT_EQ(copy.size(), 3u);
  for (const char* suffix : {"Algorithm", "Key", "Key-Md5"}) {
    EXPECT_EQ(copy.Get(std::string("X-Amz-Copy-Source-Server-Side-Encryption-Customer-") + suffix),
              own.Get(std::string("X-Amz-Server-Side-Encryption-Customer-") + suffix));
  }
  SSE(c)->Marshal(back);
  EXPECT_EQ(back, own);
  // These compare pointers: a description already in the wanted role comes back as the same
  // object, not an equal copy.
  EXPECT_EQ(SSE(*s), *s);
  EXPECT_EQ(SSECopy(c), c);
  EXPECT_EQ(SSE(nullptr), nullptr);
  EXPECT_EQ(SSECopy(nullptr), nullptr);
}

}  // namespace
}  // namespace dorvu::s3::encrypt
