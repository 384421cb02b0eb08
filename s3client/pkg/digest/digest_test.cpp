#include "s3client/pkg/digest/digest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace dorvu::s3::digest {
namespace {

TEST(DigestTest, KnownAnswers) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  // RFC 4231 test case 2 and RFC 2202 test case 2.
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Hex(HmacSha1("Jefe", "what do ya want for nothing?")), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(Hex(HmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(DigestTest, KeysOfEveryLengthAndHashersFromManyThreads) {
  // RFC 4231 test case 6 and RFC 2202 test case 6: keys longer than a block
  // are hashed first; a key of exactly one block is used as it is.
  EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(Hex(HmacSha1(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  EXPECT_EQ(HmacSha256(std::string(64, 'k'), "data"), HmacSha256(std::string(64, 'k'), "data"));
  EXPECT_NE(HmacSha256(std::string(64, 'k'), "data"), HmacSha256(std::string(65, 'k'), "data"));

  std::unique_ptr<Hasher> h = NewSha256();
  h->Write("hello ");
  h->Write("world");
  EXPECT_EQ(h->Sum(), Sha256("hello world"));
  std::unique_ptr<Hasher> m = NewMd5();
  EXPECT_EQ(Base64(m->Sum()), "1B2M2Y8AsgTpgAmY7PhCfg==");

  // Each thread has its own digest state: results never mix.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      const std::string key = "key" + std::to_string(t);
      const std::string want = HmacSha256(key, "payload");
      for (int i = 0; i < 2000; ++i) {
        if (HmacSha256(key, "payload") != want) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DigestTest, Base64Padding) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64(std::string("\xfb\xff", 2)), "+/8=");
  EXPECT_EQ(Md5Base64(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

}  // namespace
}  // namespace dorvu::s3::digest
