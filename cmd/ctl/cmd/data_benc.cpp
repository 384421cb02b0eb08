#include "cmd/ctl/cmd/data_benc.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/proto/tree/node.h"
#include "common/protoutil/json_text.h"

namespace dorvu::ctl {

namespace {

// Step names as the service reports them, in column order.
const char* const kSteps[] = {"find node", "del node",    "path",  "del node 2",  "path 2",       "get node",
                              "push commit", "set nodes", "batch", "batch close", "event notify", "total"};

// The header's own spelling of the columns.
const char* const kHeader[] = {"call #",      "find node", "del node", "path",        "del node 2",
                               "path 2",      "get node",  "push commit", "set nodes", "batch",
                               "batch close", "event noritfy", "total"};

void AppendField(std::string* line, const std::string& value) {
  if (!line->empty()) line->push_back(',');
  *line += fmt::format("{:>15}", value);
}

}  // namespace

std::string BenchNodePath(const std::string& path, int64_t n) { return path + "-" + std::to_string(n); }

std::string ProcessStartSeconds() {
  static const std::string* start = new std::string(std::to_string(static_cast<int64_t>(std::time(nullptr))));
  return *start;
}

std::string GroupTimesJson(const std::vector<double>& seconds) {
  if (seconds.empty()) return "null";
  std::string out = "[";
  for (size_t i = 0; i < seconds.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += protoutil::PlainDouble(seconds[i]);
  }
  out.push_back(']');
  return out;
}

std::string BenchHeaderLine() {
  std::string line;
  for (const char* h : kHeader) AppendField(&line, h);
  return line + "\n";
}

Result<std::string> BenchCallLine(int64_t call, const tree::CreateNodeResponse& rsp) {
  std::map<std::string, int64_t> timings;
  if (rsp.has_node()) {
    if (Error e = tree::GetMeta(rsp.node(), kBenchMetaKey, &timings)) return e;
  }
  std::string line;
  AppendField(&line, "call " + std::to_string(call));
  for (const char* step : kSteps) {
    auto it = timings.find(step);
    AppendField(&line, std::to_string(it == timings.end() ? 0 : it->second));
  }
  return line + "\n";
}

int BenchWorkers(int64_t flood) { return static_cast<int>(std::clamp<int64_t>(flood, 1, 64)); }

int64_t BenchInFlight(int64_t flood) { return std::clamp<int64_t>(flood, 1, 1024); }

std::vector<double> TimedAsyncFlood(int64_t flood, int64_t batch, int64_t in_flight, const FloodStart& start) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> times;
  if (flood <= 0) return times;
  const uint64_t step = batch < 0 ? 0 - static_cast<uint64_t>(batch) : static_cast<uint64_t>(batch);
  const int64_t bound = std::max<int64_t>(in_flight, 1);
  // The last task of the group that task `next` opens: the next multiple of
  // the step from 1 on, or the flood's last task.
  auto group_end = [&](int64_t next) -> int64_t {
    if (step == 0) return flood - 1;
    const uint64_t from = static_cast<uint64_t>(std::max<int64_t>(next, 1));
    const uint64_t end = (from + step - 1) / step * step;
    return end >= static_cast<uint64_t>(flood) || end < from ? flood - 1 : static_cast<int64_t>(end);
  };
  auto is_boundary = [&](int64_t n) { return n > 0 && step != 0 && static_cast<uint64_t>(n) % step == 0; };

  // Tasks are started by one thread at a time, whichever holds `starting`,
  // and it starts all that may start: the calling thread the first group (or
  // as much of it as the bound lets), then the thread of the task that frees
  // the way. So after the first group a flood's calls go out from the thread
  // that takes their answers, as one thread that sends and polls would send
  // them, and a task that finishes within its start never recurses.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int64_t started = 0, finished = 0;
    int64_t end = 0;  // the current group's last task
    bool starting = false;
    Clock::time_point group_start;
  } st;
  st.end = group_end(0);
  st.group_start = Clock::now();

  std::function<void()> done;
  // Called with the lock held.
  auto pump = [&](std::unique_lock<std::mutex>& l) {
    if (st.starting) return;  // the thread that starts sees this when it looks again
    st.starting = true;
    for (;;) {
      if (st.started == st.end + 1 && st.finished == st.started) {
        if (is_boundary(st.end)) {
          Clock::time_point now = Clock::now();
          times.push_back(std::chrono::duration<double>(now - st.group_start).count());
          st.group_start = now;
        }
        if (st.started == flood) break;
        st.end = group_end(st.started);
      }
      if (st.started > st.end || st.started - st.finished >= bound) break;
      const int64_t n = st.started++;
      l.unlock();
      start(n, done);
      l.lock();
    }
    st.starting = false;
    // Under the lock: the flood's state ends with the flood.
    if (st.finished == flood) st.cv.notify_one();
  };
  done = [&] {
    std::unique_lock<std::mutex> l(st.mu);
    ++st.finished;
    pump(l);
  };

  std::unique_lock<std::mutex> l(st.mu);
  pump(l);
  st.cv.wait(l, [&] { return st.finished == flood && !st.starting; });
  return times;
}

std::vector<double> TimedFlood(int64_t flood, int64_t batch, int workers, const std::function<void(int64_t)>& create) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> times;
  if (flood <= 0) return times;
  // |batch| without overflow for the most negative value.
  const uint64_t step = batch < 0 ? 0 - static_cast<uint64_t>(batch) : static_cast<uint64_t>(batch);

  std::mutex mu;
  std::condition_variable work, idle;
  int64_t released = 0;  // tasks 0 .. released-1 may run
  int64_t next = 0;      // the next task a worker takes
  int64_t finished = 0;
  bool closing = false;

  auto worker = [&] {
    std::unique_lock<std::mutex> l(mu);
    for (;;) {
      work.wait(l, [&] { return next < released || closing; });
      if (next >= released) return;
      int64_t n = next++;
      l.unlock();
      create(n);
      l.lock();
      if (++finished == released) idle.notify_all();
    }
  };
  auto wait_all = [&] {
    std::unique_lock<std::mutex> l(mu);
    idle.wait(l, [&] { return finished == released; });
  };

  std::vector<std::jthread> pool;
  const int count = static_cast<int>(std::min<int64_t>(std::max(workers, 1), flood));
  pool.reserve(static_cast<size_t>(count));
  for (int w = 0; w < count; ++w) pool.emplace_back(worker);

  Clock::time_point start = Clock::now();
  for (int64_t n = 0; n < flood; ++n) {
    {
      std::lock_guard<std::mutex> l(mu);
      released = n + 1;
    }
    work.notify_one();
    if (n > 0 && step != 0 && static_cast<uint64_t>(n) % step == 0) {
      wait_all();
      Clock::time_point now = Clock::now();
      times.push_back(std::chrono::duration<double>(now - start).count());
      start = now;
    }
  }
  wait_all();
  {
    std::lock_guard<std::mutex> l(mu);
    closing = true;
  }
  work.notify_all();
  pool.clear();
  return times;
}

}  // namespace dorvu::ctl
