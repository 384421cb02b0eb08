// The settings document: a JSON document addressed by paths of key elements,
// with typed readers on its values, watchers, and the `Config` wrapper that
// adds Unmarshal and UnmarshalKey. MemoryStore is the in-process store.
//
// A Store is safe to use from many threads; Values are immutable copies.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace dorvu::config {

using Path = std::vector<std::string>;

// Splits a slash-separated configuration path ("frontend/plugin/x") into
// elements; empty elements are dropped.
Path SplitPath(const std::string& slash_path);

// One value of the document; absent when the path holds nothing.
class Value {
 public:
  Value() = default;
  explicit Value(nlohmann::json j) : json_(std::move(j)), set_(true) {}

  bool IsSet() const { return set_ && !json_.is_null(); }
  const nlohmann::json& Raw() const { return json_; }

  bool Bool(bool def) const;
  // A text value as its bytes; any other value as its JSON text; empty when absent.
  std::string Bytes() const;
  // Texts in the "1h30m" form, or integers as nanoseconds.
  std::chrono::nanoseconds Duration(std::chrono::nanoseconds def) const;
  double Float64(double def) const;
  int64_t Int(int64_t def) const;
  // Decodes the value into the target; absent values leave it untouched.
  Error Scan(nlohmann::json* target) const;
  template <class T>
  Error Scan(T* target) const {
    if (!IsSet()) return Error();
    try {
      json_.get_to(*target);
    } catch (const std::exception& e) {
      return Error::New(std::string("cannot scan value: ") + e.what());
    }
    return Error();
  }
  std::string String(const std::string& def) const;
  std::map<std::string, std::string> StringMap(const std::map<std::string, std::string>& def) const;
  std::vector<std::string> StringSlice(const std::vector<std::string>& def) const;

 private:
  nlohmann::json json_;
  bool set_ = false;
};

// Parses a duration text: "300ms", "-1.5h", "2h45m", "1µs"/"1us", "0".
bool ParseDuration(const std::string& text, std::chrono::nanoseconds* out);

class Watcher {
 public:
  virtual ~Watcher() = default;
  // Blocks until the watched part changes; an error once stopped.
  virtual Result<Value> Next() = 0;
  virtual void Stop() = 0;
};

struct StoreOptions {
  std::chrono::milliseconds poll_interval{0};
  std::string reader = "json";
  std::vector<std::string> sources;
  std::string rpc_client;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual std::string Bytes() const = 0;
  virtual Error Close() = 0;
  virtual void Del(const Path& path) = 0;
  // No elements: the whole document.
  virtual Value Get(const Path& path) const = 0;
  virtual StoreOptions Options() const = 0;
  virtual void Set(const nlohmann::json& value, const Path& path) = 0;
  virtual std::string String() const = 0;
  virtual Result<std::unique_ptr<Watcher>> Watch(const Path& path) = 0;
};

// An in-memory document.
class MemoryStore : public Store {
 public:
  explicit MemoryStore(nlohmann::json doc = nlohmann::json::object(), std::string name = "memory");
  ~MemoryStore() override;

  std::string Bytes() const override;
  Error Close() override;
  void Del(const Path& path) override;
  Value Get(const Path& path) const override;
  StoreOptions Options() const override { return StoreOptions{}; }
  void Set(const nlohmann::json& value, const Path& path) override;
  std::string String() const override { return name_; }
  Result<std::unique_ptr<Watcher>> Watch(const Path& path) override;

 private:
  struct WatchState;
  class MemWatcher;
  // Called with mu_ held.
  void NotifyLocked(const Path& changed);
  Value GetLocked(const Path& path) const;

  mutable std::mutex mu_;
  nlohmann::json doc_;
  std::string name_;
  bool closed_ = false;
  std::vector<std::weak_ptr<WatchState>> watchers_;
};

// The settings document wrapper.
class Config {
 public:
  explicit Config(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  Store& store() const { return *store_; }
  std::string Bytes() const { return store_->Bytes(); }
  Error Close() { return store_->Close(); }
  void Del(const Path& p) { store_->Del(p); }
  Value Get(const Path& p = {}) const { return store_->Get(p); }
  StoreOptions Options() const { return store_->Options(); }
  void Set(const nlohmann::json& v, const Path& p) { store_->Set(v, p); }
  std::string String() const { return store_->String(); }
  Result<std::unique_ptr<Watcher>> Watch(const Path& p) { return store_->Watch(p); }

  // The whole document into the target.
  template <class T>
  Error Unmarshal(T* target) const {
    return Get({}).Scan(target);
  }
  // The value under one element (a key holding "/" is one element).
  template <class T>
  Error UnmarshalKey(const std::string& key, T* target) const {
    return Get({key}).Scan(target);
  }

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace dorvu::config
