#include "cmd/ctl/cmd/data_benc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace dorvu::ctl {
namespace {

TEST(BenchFiles, GroupTimesAreAPlainJsonListOrNull) {
  EXPECT_EQ(GroupTimesJson({}), "null");
  EXPECT_EQ(GroupTimesJson({1.5, 0.215493, 2}), "[1.5,0.215493,2]");
  EXPECT_EQ(GroupTimesJson({0.0000005}), "[0.0000005]");
}

TEST(BenchFiles, HeaderAndCallLinesHaveThirteenPaddedColumns) {
  EXPECT_EQ(BenchHeaderLine(),
            "         call #,      find node,       del node,           path,     del node 2,         path 2,"
            "       get node,    push commit,      set nodes,          batch,    batch close,  event noritfy,"
            "          total\n");

  tree::CreateNodeResponse rsp;
  (*rsp.mutable_node()->mutable_metastore())["varlo:benchmark"] =
      R"({"find node":12,"event notify":7,"total":1234567890123456789,"unknown":3})";
  auto line = BenchCallLine(2, rsp);
  ASSERT_TRUE(line.ok()) << line.error().Message();
  EXPECT_EQ(*line,
            "         call 2,             12,              0,              0,              0,              0,"
            "              0,              0,              0,              0,              0,              7,"
            "1234567890123456789\n");
}

TEST(BenchFiles, MissingTimingsGiveZerosAndBadOnesAnError) {
  std::string want;
  for (int i = 0; i < 12; ++i) want += ",              0";
  for (tree::CreateNodeResponse rsp : {tree::CreateNodeResponse(), [] {
                                         tree::CreateNodeResponse r;
                                         r.mutable_node()->set_path("/a");
                                         return r;
                                       }()}) {
    auto line = BenchCallLine(1, rsp);
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(*line, "         call 1" + want + "\n");
  }
  for (const char* bad : {R"({"total":1.5})", R"({"total":"12"})", R"([1,2])", "not json"}) {
    tree::CreateNodeResponse rsp;
    (*rsp.mutable_node()->mutable_metastore())["varlo:benchmark"] = bad;
    EXPECT_FALSE(BenchCallLine(1, rsp).ok()) << bad;
  }
}

TEST(BenchFiles, NodePathsAreTakenLiterally) {
  EXPECT_EQ(BenchNodePath("/b", 0), "/b-0");
  EXPECT_EQ(BenchNodePath("/a%d", 12), "/a%d-12");
}

// A flood's sizes, its bound (workers, or calls in flight) and the number
// of group times it records.
struct FloodCase {
  int64_t flood, batch, bound;
  size_t groups;
};

// The cases of both floods, each adding large ones of its own.
std::vector<FloodCase> FloodCases(std::initializer_list<FloodCase> more) {
  std::vector<FloodCase> cases = {{10, 5, 4, 1}, {11, 5, 4, 2}, {11, -5, 4, 2}, {1, 0, 4, 0}, {1, 5, 4, 0}, {3, 1, 8, 2}};
  cases.insert(cases.end(), more);
  return cases;
}

// No task after a group boundary started before every task up to the
// boundary had finished (finished_at_start[n]: tasks finished when n began).
void ExpectGroupsInOrder(const FloodCase& c, const std::vector<int64_t>& finished_at_start) {
  const int64_t step = c.batch < 0 ? -c.batch : c.batch;
  for (int64_t n = 0; step != 0 && n < c.flood; ++n) {
    int64_t boundary = (n - 1) / step * step;  // the last boundary before n
    if (boundary > 0) {
      EXPECT_GE(finished_at_start[static_cast<size_t>(n)], boundary + 1) << n;
    }
  }
}

// Every task runs once, on at most `workers` threads at a time, and no task
// after a group boundary starts before every task up to the boundary ended.
TEST(TimedFlood, GroupsAndBounds) {
  for (const FloodCase& c : FloodCases({{100000, 1000, 16, 99}})) {
    const int workers = static_cast<int>(c.bound);
    std::mutex mu;
    std::vector<int> runs(static_cast<size_t>(c.flood), 0);
    std::atomic<int64_t> finished{0};
    std::atomic<int> running{0}, peak{0};
    std::vector<int64_t> finished_at_start(static_cast<size_t>(c.flood), 0);
    auto times = TimedFlood(c.flood, c.batch, workers, [&](int64_t n) {
      int now = ++running;
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      finished_at_start[static_cast<size_t>(n)] = finished.load();
      {
        std::lock_guard<std::mutex> l(mu);
        ++runs[static_cast<size_t>(n)];
      }
      --running;
      ++finished;
    });
    EXPECT_EQ(times.size(), c.groups) << c.flood << "/" << c.batch;
    EXPECT_EQ(finished.load(), c.flood);
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int r) { return r == 1; }));
    EXPECT_LE(peak.load(), workers);
    ExpectGroupsInOrder(c, finished_at_start);
  }
}

// The asynchronous flood: every task starts once, in order, with at most
// `in_flight` unfinished, tasks finishing on other threads (or at once), and
// no task after a group boundary starts before every task up to it finished.
TEST(TimedAsyncFlood, GroupsAndBounds) {
  for (const FloodCase& c : FloodCases({{20000, 1000, 1024, 19}, {5000, 7, 3, 714}})) {
    // Completions come from a small pool, as the RPC runtime's would; one
    // task in three finishes within its start.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool closing = false;
    std::vector<std::thread> pool;
    for (int i = 0; i < 3; ++i) {
      pool.emplace_back([&] {
        std::unique_lock<std::mutex> l(mu);
        for (;;) {
          cv.wait(l, [&] { return closing || !queue.empty(); });
          if (queue.empty()) return;
          auto fn = std::move(queue.front());
          queue.pop_front();
          l.unlock();
          fn();
          l.lock();
        }
      });
    }
    std::vector<int64_t> order;
    std::atomic<int64_t> finished{0}, unfinished{0}, peak{0};
    std::vector<int64_t> finished_at_start(static_cast<size_t>(c.flood), 0);
    auto times = TimedAsyncFlood(c.flood, c.batch, c.bound, [&](int64_t n, std::function<void()> done) {
      order.push_back(n);
      int64_t now = ++unfinished;
      int64_t p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      finished_at_start[static_cast<size_t>(n)] = finished.load();
      auto finish = [&, done = std::move(done)] {
        --unfinished;
        ++finished;
        done();
      };
      if (n % 3 == 0) {
        finish();
      } else {
        std::lock_guard<std::mutex> l(mu);
        queue.push_back(std::move(finish));
        cv.notify_one();
      }
    });
    {
      std::lock_guard<std::mutex> l(mu);
      closing = true;
    }
    cv.notify_all();
    for (auto& t : pool) t.join();
    EXPECT_EQ(times.size(), c.groups) << c.flood << "/" << c.batch;
    EXPECT_EQ(finished.load(), c.flood) << "the flood returns once every task has finished";
    ASSERT_EQ(order.size(), static_cast<size_t>(c.flood));
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], static_cast<int64_t>(i));
    EXPECT_LE(peak.load(), c.bound);
    ExpectGroupsInOrder(c, finished_at_start);
  }
}

// Tasks that all finish within their start (a client with no asynchronous
// path) run one after another on the calling thread: a start made from
// within `done` would nest a frame per task and overflow the stack long
// before the end.
TEST(TimedAsyncFlood, TasksThatFinishWithinTheirStartDoNotNest) {
  constexpr int64_t kFlood = 300000;
  int64_t next = 0;
  auto times = TimedAsyncFlood(kFlood, 100000, 1024, [&](int64_t n, std::function<void()> done) {
    ASSERT_EQ(n, next);
    ++next;
    done();
  });
  EXPECT_EQ(next, kFlood);
  EXPECT_EQ(times.size(), 2u);
}

}  // namespace
}  // namespace dorvu::ctl
