#include "common/uuid.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <latch>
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

// Each new thread makes libuuid open its clock file, around which it sets
// and restores the umask: threads that do so at once must not change it.
// Without the lock most rounds end with the umask at 000.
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

}  // namespace
}  // namespace dorvu
