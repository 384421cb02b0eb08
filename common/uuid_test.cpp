#include "common/uuid.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <latch>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/umask_guard.h"

namespace dorvu {
namespace {

// The process umask as the kernel reports it, read without changing it.
std::string UmaskLine() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Umask:", 0) == 0) return line;
  return "";
}

using fixtures::UmaskGuard;

TEST(TimeUuidTest, VersionOneAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = NewTimeUuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '1') << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

// Many threads making identifiers at once leave the process umask alone
// (libuuid's time-based generator set it to 0 around opening its clock file,
// so that threads in it at once could leave it at 000).
TEST(TimeUuidTest, ThreadsLeaveTheUmaskAlone) {
  UmaskGuard guard(022);
  const std::string before = UmaskLine();
  ASSERT_FALSE(before.empty());
  constexpr int kThreads = 64, kEach = 20, kRounds = 5;
  std::set<std::string> seen;
  for (int round = 0; round < kRounds; ++round) {
    std::latch start(kThreads);
    std::vector<std::vector<std::string>> made(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          start.arrive_and_wait();
          for (int i = 0; i < kEach; ++i) made[t].push_back(NewTimeUuid());
        });
      }
    }
    ASSERT_EQ(UmaskLine(), before) << "round " << round;
    for (const auto& ids : made)
      for (const auto& id : ids) EXPECT_TRUE(seen.insert(id).second) << id;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach * kRounds));
}

// The fields land where a version 1 identifier keeps them: time low, mid and
// high (with the version), the clock sequence (with the variant), the node.
TEST(TimeUuidTest, TextOfTheFields) {
  struct Case {
    uint64_t time;
    uint16_t clock_seq;
    uint64_t node;
    const char* text;
  } cases[] = {
      {0, 0, 0, "00000000-0000-1000-8000-000000000000"},
      {0x0123456789abcdefULL, 0x3fff, 0xffffffffffffULL, "89abcdef-4567-1123-bfff-ffffffffffff"},
      // Bits beyond each field's width are dropped, never spill into the next.
      {0xf1d2c3b4a5968778ULL, 0xc001, 0xabc0102030405060ULL, "a5968778-c3b4-11d2-8001-102030405060"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeUuidText(c.time, c.clock_seq, c.node), c.text) << c.text;
}

// Identifiers made at once on several threads are all version 1, all
// distinct, and share the process's clock sequence and node (multicast bit
// set).
TEST(TimeUuidTest, DistinctAcrossThreadsWithOneNode) {
  const std::regex v1("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]([13579bdf])[0-9a-f]{10}");
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(NewTimeUuid());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all, tails;
  for (const auto& list : made) {
    for (const auto& id : list) {
      ASSERT_TRUE(std::regex_match(id, v1)) << id;
      all.insert(id);
      tails.insert(id.substr(19));
    }
  }
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
  EXPECT_EQ(tails.size(), 1u);
}

// Within one thread the time never repeats nor goes back.
TEST(TimeUuidTest, TimeIncreasesWithinTheProcess) {
  auto time_of = [](const std::string& id) {
    return std::stoull(id.substr(15, 3) + id.substr(9, 4) + id.substr(0, 8), nullptr, 16);
  };
  uint64_t prev = time_of(NewTimeUuid());
  for (int i = 0; i < 10000; ++i) {
    uint64_t t = time_of(NewTimeUuid());
    ASSERT_GT(t, prev);
    prev = t;
  }
}


}  // namespace
}  // namespace dorvu
