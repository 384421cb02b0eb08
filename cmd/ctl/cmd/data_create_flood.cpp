#include "cmd/ctl/cmd/data_create_flood.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace dorvu::ctl {

namespace {

using Clock = std::chrono::steady_clock;

struct Done {
  int64_t index;
  std::string line;
  Clock::time_point due;
};

}  // namespace

int FloodWorkers(int64_t n) { return static_cast<int>(std::clamp<int64_t>(n, 1, 64)); }

void Flood(int64_t n, int workers, const std::function<std::string(int64_t)>& create,
           const std::function<void(int64_t, const std::string&)>& print) {
  if (n <= 0) return;
  std::atomic<int64_t> next{0};
  std::mutex mu;
  std::condition_variable cv;
  // Finished calls in the order they ended, so their due times only grow.
  std::deque<Done> done;

  std::vector<std::jthread> pool;
  const int count = static_cast<int>(std::min<int64_t>(std::max(workers, 1), n));
  pool.reserve(count);
  for (int w = 0; w < count; ++w) {
    pool.emplace_back([&] {
      for (int64_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
        std::string line = create(i);
        std::lock_guard<std::mutex> lock(mu);
        done.push_back(Done{i, std::move(line), Clock::now() + std::chrono::seconds(1)});
        cv.notify_one();
      }
    });
  }
  for (int64_t printed = 0; printed < n; ++printed) {
    Done d;
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return !done.empty(); });
      d = std::move(done.front());
      done.pop_front();
    }
    std::this_thread::sleep_until(d.due);
    print(d.index, d.line);
  }
  // Every worker has handed over its last result; join them.
  pool.clear();
}

}  // namespace dorvu::ctl
