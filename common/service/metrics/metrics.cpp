/*
 * Hands out one process-wide scope whose tagged scopes are that same object.
 */
#include "common/service/metrics/metrics.h"

namespace dorvu::metrics {
namespace {

class NoopScope final : public Scope, public std::enable_shared_from_this<NoopScope> {
 public:
  void Counter(const std::string&, int64_t) override {}
  void Gauge(const std::string&, double) override {}
  void Timer(const std::string&, std::chrono::nanoseconds) override {}
  // shared_from_this needs an owning shared_ptr, which GetMetrics provides through make_shared.
  std::shared_ptr<Scope> Tagged(const std::map<std::string, std::string>&) override { return shared_from_this(); }
};

}  // namespace

std::shared_ptr<Scope> GetMetrics() {
  // Never deleted, so it stays usable during program exit.
  static auto* scope = new std::shared_ptr<NoopScope>(std::make_shared<NoopScope>());
  return *scope;
}

}  // namespace dorvu::metrics
