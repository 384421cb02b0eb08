/*
 * Implements the path splitter, the duration parser, the typed readers of a value and the
 * in-memory store with its watchers. The readers fall back to the caller's default when a value is
 * absent, null or not convertible. Set and Del change the document under the store's mutex, and
 * NotifyLocked then queues a fresh copy for each related watcher, whose Next hands it out. The
 * store holds watch states weakly and the watchers own them, so a watcher can outlive its store.
 */
#include "common/config/config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>

namespace dorvu::config {

Path SplitPath(const std::string& slash_path) {
  Path p;
  size_t start = 0;
  // `<=` lets a trailing slash lead to one last, empty part, which is dropped: "/a//b/" gives "a"
  // and "b", and an empty text gives no elements.
  while (start <= slash_path.size()) {
    size_t slash = slash_path.find('/', start);
    std::string part = slash_path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) p.push_back(std::move(part));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return p;
}

// ---- durations ----

bool ParseDuration(const std::string& text, std::chrono::nanoseconds* out) {
  std::string s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.erase(0, 1);
  }
  // Zero is the one number accepted without a unit.
  if (s == "0") {
    *out = std::chrono::nanoseconds(0);
    return true;
  }
  if (s.empty()) return false;
  static const std::pair<const char*, double> units[] = {
      {"ns", 1.0}, {"us", 1e3}, {"\xc2\xb5s", 1e3}, {"\xce\xbcs", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"m", 60e9}, {"h", 3600e9}};
  double total = 0;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    if (i == start) return false;
    double v;
    try {
      v = std::stod(s.substr(start, i - start));
    } catch (...) {
      return false;
    }
    // A unit runs up to the next digit or dot, so "1h30m" splits into 1 h and 30 m and adds up to
    // 5.4e12 ns. "90" has an empty unit and "1h 30m" has the unit "h " with a blank; neither is in
    // the table, so both are refused.
    size_t ustart = i;
    while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i])) && s[i] != '.') ++i;
    std::string unit = s.substr(ustart, i - ustart);
    double mult = -1;
    for (const auto& [name, m] : units)
      if (unit == name) mult = m;
    if (mult < 0) return false;
    total += v * mult;
  }
  // Checked on the magnitude, before the sign is applied. The bound lies just below the 64-bit
  // limit of about 9.22e18, so the rounding cannot overflow.
  if (total > 9.2e18) return false;
  *out = std::chrono::nanoseconds(static_cast<int64_t>(std::llround(neg ? -total : total)));
  return true;
}

// ---- values ----

bool Value::Bool(bool def) const {
  if (!IsSet()) return def;
  if (json_.is_boolean()) return json_.get<bool>();
  if (json_.is_number()) return json_.get<double>() != 0;
  if (json_.is_string()) {
    const std::string& s = json_.get_ref<const std::string&>();
    if (s == "true" || s == "1" || s == "t" || s == "TRUE" || s == "True") return true;
    if (s == "false" || s == "0" || s == "f" || s == "FALSE" || s == "False") return false;
  }
  return def;
}

std::string Value::Bytes() const {
  if (!IsSet()) return "";
  if (json_.is_string()) return json_.get<std::string>();
  return json_.dump();
}

std::chrono::nanoseconds Value::Duration(std::chrono::nanoseconds def) const {
  if (!IsSet()) return def;
  if (json_.is_number_integer()) return std::chrono::nanoseconds(json_.get<int64_t>());
  if (json_.is_number()) return std::chrono::nanoseconds(static_cast<int64_t>(json_.get<double>()));
  if (json_.is_string()) {
    const std::string& s = json_.get_ref<const std::string&>();
    std::chrono::nanoseconds d;
    if (ParseDuration(s, &d)) return d;
    // Reached by texts without a unit: "1500" is no duration, but reads as 1500 ns. Comparing
    // `used` with the length refuses trailing characters such as in "15x".
    try {
      size_t used = 0;
      int64_t n = std::stoll(s, &used);
      if (used == s.size()) return std::chrono::nanoseconds(n);
    } catch (...) {
    }
  }
  return def;
}

double Value::Float64(double def) const {
  if (!IsSet()) return def;
  if (json_.is_number()) return json_.get<double>();
  if (json_.is_boolean()) return json_.get<bool>() ? 1 : 0;
  if (json_.is_string()) {
    try {
      size_t used = 0;
      const std::string& s = json_.get_ref<const std::string&>();
      double v = std::stod(s, &used);
      if (used == s.size()) return v;
    } catch (...) {
    }
  }
  return def;
}

// A fractional number is cut towards zero, so 2.9 gives 2. The text "2.9" gives the default
// instead, because the conversion stops at the dot and does not use the whole text.
int64_t Value::Int(int64_t def) const {
  if (!IsSet()) return def;
  if (json_.is_number_integer()) return json_.get<int64_t>();
  if (json_.is_number()) return static_cast<int64_t>(json_.get<double>());
  if (json_.is_boolean()) return json_.get<bool>() ? 1 : 0;
  if (json_.is_string()) {
    try {
      size_t used = 0;
      const std::string& s = json_.get_ref<const std::string&>();
      int64_t v = std::stoll(s, &used);
      if (used == s.size()) return v;
    } catch (...) {
    }
  }
  return def;
}

Error Value::Scan(nlohmann::json* target) const {
  if (IsSet()) *target = json_;
  return Error();
}

// Objects and arrays give the default here, whereas Bytes returns their JSON text.
std::string Value::String(const std::string& def) const {
  if (!IsSet()) return def;
  if (json_.is_string()) return json_.get<std::string>();
  if (json_.is_boolean() || json_.is_number()) return json_.dump();
  return def;
}

// An object replaces the default entirely, with no merging, and an empty object gives an empty
// map. Members that are not text keep their JSON form, so {"a":1} yields "1" for "a".
std::map<std::string, std::string> Value::StringMap(const std::map<std::string, std::string>& def) const {
  if (!IsSet() || !json_.is_object()) return def;
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : json_.items()) m[k] = v.is_string() ? v.get<std::string>() : v.dump();
  return m;
}

std::vector<std::string> Value::StringSlice(const std::vector<std::string>& def) const {
  if (!IsSet()) return def;
  // A single text counts as a list of one and is not split at commas.
  if (json_.is_string()) return {json_.get<std::string>()};
  if (!json_.is_array()) return def;
  std::vector<std::string> v;
  for (const auto& e : json_) v.push_back(e.is_string() ? e.get<std::string>() : e.dump());
  return v;
}

// ---- memory store ----

struct MemoryStore::WatchState {
  // Set by Watch before the state is registered and not changed afterwards, so NotifyLocked reads
  // it without taking `mu`.
  Path path;
  std::mutex mu;
  std::condition_variable cv;
  // Holds one entry per notification, with no merging and no upper limit, so a slow reader sees
  // each change in order.
  std::deque<Value> queue;
  bool stopped = false;

  void Push(Value v) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (stopped) return;
      queue.push_back(std::move(v));
    }
    cv.notify_all();
  }
  void StopNow() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopped = true;
    }
    cv.notify_all();
  }
};

class MemoryStore::MemWatcher : public Watcher {
 public:
  explicit MemWatcher(std::shared_ptr<WatchState> s) : s_(std::move(s)) {}
  ~MemWatcher() override { Stop(); }
  Result<Value> Next() override {
    std::unique_lock<std::mutex> lock(s_->mu);
    s_->cv.wait(lock, [&] { return s_->stopped || !s_->queue.empty(); });
    // Stopping takes precedence over waiting values: whatever is still queued is no longer handed
    // out.
    if (s_->stopped) return Error::New("watcher stopped");
    Value v = std::move(s_->queue.front());
    s_->queue.pop_front();
    return v;
  }
  void Stop() override { s_->StopNow(); }

 private:
  std::shared_ptr<WatchState> s_;
};

MemoryStore::MemoryStore(nlohmann::json doc, std::string name) : doc_(std::move(doc)), name_(std::move(name)) {}

MemoryStore::~MemoryStore() { IgnoreError(Close(), "closing a memory store cannot fail"); }

std::string MemoryStore::Bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return doc_.dump();
}

// Ends all live watchers and refuses new ones. Get, Set and Del do not look at `closed_` and keep
// working. The states are collected under the lock and stopped after it is released; the shared
// pointers keep them alive in between.
Error MemoryStore::Close() {
  std::vector<std::shared_ptr<WatchState>> live;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    for (auto& w : watchers_)
      if (auto s = w.lock()) live.push_back(std::move(s));
    watchers_.clear();
  }
  for (auto& s : live) s->StopNow();
  return Error();
}

// Walks down one element at a time, taking object keys by name and array items by index: "a", "0"
// in {"a":[5]} finds 5. An empty path yields the whole document. The result is a copy, so it stays
// valid after the lock is released.
Value MemoryStore::GetLocked(const Path& path) const {
  const nlohmann::json* cur = &doc_;
  for (const auto& e : path) {
    if (cur->is_object()) {
      auto it = cur->find(e);
      if (it == cur->end()) return Value();
      cur = &*it;
    } else if (cur->is_array()) {
      size_t idx = 0;
      try {
        size_t used = 0;
        idx = std::stoul(e, &used);
        if (used != e.size()) return Value();
      } catch (...) {
        return Value();
      }
      if (idx >= cur->size()) return Value();
      cur = &(*cur)[idx];
    } else {
      return Value();
    }
  }
  return Value(*cur);
}

Value MemoryStore::Get(const Path& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  return GetLocked(path);
}

void MemoryStore::Set(const nlohmann::json& value, const Path& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (path.empty()) {
    doc_ = value;
  } else {
    nlohmann::json* cur = &doc_;
    for (const auto& e : path) {
      // Anything on the way that is not an object is replaced, arrays included: setting "a", "b"
      // in {"a":5} discards the 5. A missing key is first created as null by the `[]` below and
      // becomes an object in the next round.
      if (!cur->is_object()) *cur = nlohmann::json::object();
      cur = &(*cur)[e];
    }
    *cur = value;
  }
  NotifyLocked(path);
}

void MemoryStore::Del(const Path& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (path.empty()) {
    doc_ = nlohmann::json::object();
  } else {
    nlohmann::json* cur = &doc_;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      if (!cur->is_object() || !cur->contains(path[i])) return;
      cur = &(*cur)[path[i]];
    }
    // Deleting something that is not there returns early, so watchers are not woken.
    if (!cur->is_object() || cur->erase(path.back()) == 0) return;
  }
  NotifyLocked(path);
}

void MemoryStore::NotifyLocked(const Path& changed) {
  auto related = [&](const Path& watched) {
    // Related means that one path is a prefix of the other. A watcher of "a/b" hears of changes to
    // "a" and "a/b/c" but not to "a/x", and an empty path relates to every watcher.
    size_t n = std::min(watched.size(), changed.size());
    return std::equal(watched.begin(), watched.begin() + static_cast<long>(n), changed.begin());
  };
  for (auto it = watchers_.begin(); it != watchers_.end();) {
    auto s = it->lock();
    if (!s) {
      it = watchers_.erase(it);
      continue;
    }
    // Sends the value at the watched path, not at the changed one. Push takes the state's mutex
    // while the store's is held, so code holding a state's mutex must not call into the store.
    if (related(s->path)) s->Push(GetLocked(s->path));
    ++it;
  }
}

Result<std::unique_ptr<Watcher>> MemoryStore::Watch(const Path& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // Checked under the same lock that registers the state, so Close cannot miss a watcher being
  // added. No first value is queued: Next waits for a later change.
  if (closed_) return Error::New("store closed");
  auto state = std::make_shared<WatchState>();
  state->path = path;
  watchers_.push_back(state);
  return std::unique_ptr<Watcher>(std::make_unique<MemWatcher>(state));
}

}  // namespace dorvu::config
