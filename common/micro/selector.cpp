#include "common/micro/selector.h"

#include <mutex>
#include <random>

namespace dorvu::micro::selector {

const Error& ErrNotFound() {
  static const Error* e = new Error(Error::New("not found"));
  return *e;
}

Result<registry::Node> PickRandom(const Result<std::vector<registry::Service>>& lookup) {
  if (!lookup.ok()) return PickRandom(lookup.error());
  return PickRandom(*lookup);
}

Result<registry::Node> PickRandom(const Error& failed_lookup) {
  return failed_lookup.Is(registry::ErrNotFound()) ? ErrNotFound() : failed_lookup;
}

Result<registry::Node> PickRandom(const std::vector<registry::Service>& services) {
  size_t total = 0;
  for (const auto& s : services) total += s.nodes.size();
  if (total == 0) return ErrNotFound();
  static std::mutex* mu = new std::mutex;
  static std::mt19937_64* rng = new std::mt19937_64(std::random_device{}());
  size_t pick;
  {
    std::lock_guard<std::mutex> l(*mu);
    pick = std::uniform_int_distribution<size_t>(0, total - 1)(*rng);
  }
  for (const auto& s : services) {
    if (pick < s.nodes.size()) return s.nodes[pick];
    pick -= s.nodes.size();
  }
  return ErrNotFound();
}

namespace {

class RegistrySelector final : public Selector {
 public:
  explicit RegistrySelector(std::shared_ptr<registry::Registry> r) : registry_(std::move(r)) {}

  Result<registry::Node> Select(const std::string& service) override {
    return PickRandom(registry_->GetService(service));
  }

  std::string String() const override { return "registry"; }

 private:
  std::shared_ptr<registry::Registry> registry_;
};

}  // namespace

std::shared_ptr<Selector> NewRegistrySelector(std::shared_ptr<registry::Registry> registry) {
  return std::make_shared<RegistrySelector>(std::move(registry));
}

}  // namespace dorvu::micro::selector
