#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "common/micro/registry/nats/nats.h"

namespace dorvu::micro::registry::nats {
namespace {

using Clock = std::chrono::steady_clock;

class CachingSelector final : public selector::Selector {
 public:
  CachingSelector(std::shared_ptr<Registry> r, std::chrono::nanoseconds ttl) : registry_(std::move(r)), ttl_(ttl) {}

  Result<Node> Select(const std::string& service) override { return Pick(Lookup(service, nullptr)); }

  // Only the selection that makes the lookup sees its answers early; a
  // cached one or one that waits for another's lookup has no early nodes.
  Result<Node> SelectNode(const std::string& service,
                          const std::function<void(const Node&)>& on_node) override {
    std::function<void(const Service&)> on_answer;
    if (on_node) {
      on_answer = [&on_node](const Service& s) {
        for (const Node& n : s.nodes) on_node(n);
      };
    }
    return Pick(Lookup(service, on_answer));
  }

  std::string String() const override { return "cache"; }

 private:
  // A lookup's answer, shared by the cache and every selection it serves: a
  // selection copies only the node it picks.
  using Services = std::shared_ptr<const std::vector<Service>>;

  // One lookup in flight; those who ask for the same name meanwhile wait for it.
  struct Pending {
    std::optional<Result<Services>> result;  // set when the lookup is done
  };
  struct Entry {
    Services services;
    Clock::time_point expires;
  };

  static Result<Node> Pick(const Result<Services>& r) {
    return r.ok() ? selector::PickRandom(**r) : selector::PickRandom(r.error());
  }

  Result<Services> Lookup(const std::string& name, const std::function<void(const Service&)>& on_answer) {
    std::unique_lock<std::mutex> l(mu_);
    auto it = cache_.find(name);
    if (it != cache_.end() && Clock::now() < it->second.expires) return it->second.services;
    if (auto p = pending_.find(name); p != pending_.end()) {
      std::shared_ptr<Pending> pending = p->second;
      cv_.wait(l, [&] { return pending->result.has_value(); });
      return *pending->result;
    }
    auto pending = std::make_shared<Pending>();
    pending_[name] = pending;
    l.unlock();
    Result<std::vector<Service>> found = registry_->LookupService(name, on_answer);
    Result<Services> r = found.ok() ? Result<Services>(std::make_shared<const std::vector<Service>>(std::move(*found)))
                                    : Result<Services>(found.error());
    l.lock();
    if (r.ok()) {
      cache_[name] = Entry{*r, Clock::now() + ttl_};
    } else {
      cache_.erase(name);
    }
    pending->result = r;
    pending_.erase(name);
    cv_.notify_all();
    return r;
  }

  std::shared_ptr<Registry> registry_;
  const std::chrono::nanoseconds ttl_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Entry> cache_;
  std::map<std::string, std::shared_ptr<Pending>> pending_;
};

}  // namespace

std::shared_ptr<selector::Selector> NewCachingSelector(std::shared_ptr<Registry> registry,
                                                       std::chrono::nanoseconds ttl) {
  return std::make_shared<CachingSelector>(std::move(registry), ttl);
}

}  // namespace dorvu::micro::registry::nats
