/*
 * Checks the signature type helpers and the caching rules of Credentials. Most cache tests put a
 * CountingProvider behind New and read its call count, which shows whether a Get was answered from
 * the cache or went to the provider.
 */
#include "s3client/pkg/credentials/credentials.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dorvu::s3::credentials {
namespace {

// Fails the first `failures` retrievals, then hands out fixed values. It never reports expiry
// itself, so each refresh seen in these tests comes from the cache's own flag.
class CountingProvider final : public Provider {
 public:
  explicit CountingProvider(int failures) : failures_(failures) {}
  bool IsExpired() override { return false; }
  Result<Value> Retrieve() override {
    ++calls;
    if (failures_ > 0) {
      --failures_;
      return Error::New("source down");
    }
    return Value{"AK", "SK", "", SignatureV4};
  }
  // A plain int is enough: Retrieve runs under the cache's lock, and the tests read the count when
  // no other thread is running.
  int calls = 0;

 private:
  int failures_;
};

TEST(SignatureTypeTest, NamesAndTests) {
  struct Case {
    int value;
    std::string name;
    bool v2, v4, streaming, anonymous;
  };
  // 5 and -1 lie outside the enumerators: they are named "Anonymous", yet IsAnonymous is false for
  // them because it compares with 4 exactly.
  const Case cases[] = {
      {0, "S3v4", false, true, false, false},  {1, "S3v4", false, true, false, false},
      {2, "S3v2", true, false, false, false},  {3, "S3v4Streaming", false, false, true, false},
      {4, "Anonymous", false, false, false, true}, {5, "Anonymous", false, false, false, false},
      {-1, "Anonymous", false, false, false, false},
  };
  for (const Case& c : cases) {
    auto t = static_cast<SignatureType>(c.value);
    EXPECT_EQ(String(t), c.name) << c.value;
    EXPECT_EQ(IsV2(t), c.v2) << c.value;
    EXPECT_EQ(IsV4(t), c.v4) << c.value;
    EXPECT_EQ(IsStreamingV4(t), c.streaming) << c.value;
    EXPECT_EQ(IsAnonymous(t), c.anonymous) << c.value;
  }
}

TEST(CredentialsTest, StaticValues) {
  Result<Value> v = NewStaticV4("AK", "SK", "TOKEN")->Get();
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, (Value{"AK", "SK", "TOKEN", SignatureV4}));

  // Either key missing yields the anonymous value, without the token or the V2 type passed in.
  for (auto [ak, sk] : {std::pair{"AK", ""}, std::pair{"", "SK"}}) {
    Result<Value> anon = NewStatic(ak, sk, "TOKEN", SignatureV2)->Get();
    ASSERT_TRUE(anon.ok());
    EXPECT_EQ(*anon, (Value{"", "", "", SignatureAnonymous}));
  }
}

TEST(CredentialsTest, RetrievesOnceUntilExpired) {
  auto p = std::make_shared<CountingProvider>(0);
  auto c = New(p);
  // A new cache counts as expired before its first Get, although the provider says otherwise.
  EXPECT_TRUE(c->IsExpired());
  ASSERT_TRUE(c->Get().ok());
  ASSERT_TRUE(c->Get().ok());
  EXPECT_EQ(p->calls, 1);
  EXPECT_FALSE(c->IsExpired());
  c->Expire();
  EXPECT_TRUE(c->IsExpired());
  ASSERT_TRUE(c->Get().ok());
  EXPECT_EQ(p->calls, 2);
}

TEST(CredentialsTest, FailedRetrieveIsRetried) {
  auto p = std::make_shared<CountingProvider>(1);
  auto c = New(p);
  Result<Value> first = c->Get();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().Message(), "source down");
  // The failure left the refresh flag set, so the second Get calls the provider again, making two
  // calls in total.
  EXPECT_TRUE(c->IsExpired());
  Result<Value> second = c->Get();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->AccessKeyID, "AK");
  EXPECT_FALSE(c->IsExpired());
  EXPECT_EQ(p->calls, 2);
}

TEST(CredentialsTest, MissingProviderIsAnError) {
  // The null provider is reported by Get as an error, not at construction.
  auto c = New(nullptr);
  EXPECT_FALSE(c->Get().ok());
  EXPECT_TRUE(c->IsExpired());
}

TEST(CredentialsTest, SharedBetweenThreads) {
  auto p = std::make_shared<CountingProvider>(0);
  auto c = New(p);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k) EXPECT_TRUE(c->Get().ok());
    });
  }
  for (std::thread& t : threads) t.join();
  // 800 Gets cause one retrieval: the first thread to take the lock fills the cache and the others
  // find it filled.
  EXPECT_EQ(p->calls, 1);
}

}  // namespace
}  // namespace dorvu::s3::credentials
