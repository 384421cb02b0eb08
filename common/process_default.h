// One process-wide default object (the default client, server or registry):
// made on first use unless set before, replaceable at start-up. Instances
// live in function-local statics that are never destroyed.
//
// Get and Set are safe from any thread.
#pragma once

#include <memory>
#include <mutex>

namespace dorvu {

template <class T>
class ProcessDefault {
 public:
  using Maker = std::shared_ptr<T> (*)();
  explicit ProcessDefault(Maker make) : make_(make) {}

  std::shared_ptr<T> Get() {
    std::lock_guard<std::mutex> l(mu_);
    if (!value_) value_ = make_();
    return value_;
  }
  void Set(std::shared_ptr<T> v) {
    std::lock_guard<std::mutex> l(mu_);
    value_ = std::move(v);
  }

 private:
  Maker make_;
  std::mutex mu_;
  std::shared_ptr<T> value_;
};

}  // namespace dorvu
