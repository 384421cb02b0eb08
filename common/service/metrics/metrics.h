// The metrics scope of the shared library: a scope that records nothing.
// Thread-safe (it has no state).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace dorvu::metrics {

class Scope {
 public:
  virtual ~Scope() = default;
  virtual void Counter(const std::string& name, int64_t delta) = 0;
  virtual void Gauge(const std::string& name, double value) = 0;
  virtual void Timer(const std::string& name, std::chrono::nanoseconds d) = 0;
  virtual std::shared_ptr<Scope> Tagged(const std::map<std::string, std::string>& tags) = 0;
};

// The package scope.
std::shared_ptr<Scope> GetMetrics();

}  // namespace dorvu::metrics
