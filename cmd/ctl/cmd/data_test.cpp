#include "cmd/ctl/cmd/data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

#include "cmd/ctl/cmd/data_create_flood.h"

namespace dorvu::ctl {
namespace {

tree::Node WithName(const std::string& raw) {
  tree::Node n;
  n.set_uuid("u1");
  n.set_path("ds1/a/b.txt");
  n.set_type(tree::LEAF);
  if (!raw.empty()) (*n.mutable_metastore())["name"] = raw;
  return n;
}

TEST(DataHelpersTest, DisplayNameIsTheJsonTextOfName) {
  struct Case {
    const char* raw;
    const char* want;
  } cases[] = {{"\"b.txt\"", "b.txt"}, {"", ""}, {"b.txt", ""}, {"42", ""}, {"\"caf\\u00e9\"", "café"}};
  for (const auto& c : cases) EXPECT_EQ(DisplayName(WithName(c.raw)), c.want) << c.raw;
}

TEST(DataHelpersTest, RowsShowNameOrPathTypeNumberAndUuid) {
  tree::Node n = WithName("\"b.txt\"");
  EXPECT_EQ(ListHeader(false), (std::vector<std::string>{"Name", "Type", "UUID"}));
  EXPECT_EQ(ListHeader(true), (std::vector<std::string>{"Path", "Type", "UUID"}));
  EXPECT_EQ(ListRow(n, false), (std::vector<std::string>{"b.txt", "1", "u1"}));
  EXPECT_EQ(ListRow(n, true), (std::vector<std::string>{"ds1/a/b.txt", "1", "u1"}));
}

TEST(DataHelpersTest, WorkspacePathAndCleanJoin) {
  struct Split {
    const char* in;
    const char* label;
    const char* rest;
  } splits[] = {{"myws/sub", "myws", "sub"}, {"//myws/a/b", "myws", "a/b"}, {"myws", "myws", ""}, {"/", "", ""},
                {"myws/", "myws", ""}};
  for (const auto& s : splits) {
    auto [label, rest] = SplitWorkspacePath(s.in);
    EXPECT_EQ(label, s.label) << s.in;
    EXPECT_EQ(rest, s.rest) << s.in;
  }
  struct Join {
    std::vector<std::string> in;
    const char* want;
  } joins[] = {{{"ds1/myws", "sub"}, "ds1/myws/sub"}, {{"ds1/myws", ""}, "ds1/myws"},
               {{"/ds1/", "a//b/"}, "/ds1/a/b"},     {{"ds1", "../x"}, "x"},
               {{"", ""}, ""},                       {{"/", ".."}, "/"}};
  for (const auto& j : joins) EXPECT_EQ(JoinPath(j.in), j.want) << j.in[0] << " + " << j.in[1];
}

TEST(FloodTest, EveryTaskRunsOnceAndEveryLineIsPrintedBeforeReturn) {
  constexpr int64_t kTasks = 500;
  std::atomic<int> running{0}, peak{0};
  std::mutex mu;
  std::set<int64_t> created;
  std::vector<int64_t> printed;
  auto start = std::chrono::steady_clock::now();
  Flood(
      kTasks, 8,
      [&](int64_t i) {
        int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        {
          std::lock_guard<std::mutex> lock(mu);
          created.insert(i);
        }
        --running;
        return "line " + std::to_string(i);
      },
      [&](int64_t i, const std::string& line) {
        EXPECT_EQ(line, "line " + std::to_string(i));
        printed.push_back(i);
      });
  EXPECT_EQ(created.size(), static_cast<size_t>(kTasks));
  EXPECT_EQ(printed.size(), static_cast<size_t>(kTasks));
  EXPECT_EQ(std::set<int64_t>(printed.begin(), printed.end()).size(), static_cast<size_t>(kTasks));
  EXPECT_LE(peak.load(), 8);
  // Each line waits a second after its call.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(FloodTest, WorkersAreBounded) {
  EXPECT_EQ(FloodWorkers(1), 1);
  EXPECT_EQ(FloodWorkers(3), 3);
  EXPECT_EQ(FloodWorkers(100000), 64);
}

}  // namespace
}  // namespace dorvu::ctl
