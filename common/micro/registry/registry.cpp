#include "common/micro/registry/registry.h"

#include <algorithm>
#include <mutex>

#include "common/process_default.h"

namespace dorvu::micro::registry {

const Error& ErrNotFound() {
  static const Error* e = new Error(Error::New("service not found"));
  return *e;
}

Result<std::vector<Service>> Registry::LookupService(const std::string& name,
                                                     const std::function<void(const Service&)>& on_answer) {
  Result<std::vector<Service>> r = GetService(name);
  if (r.ok() && on_answer) {
    for (const Service& s : *r) on_answer(s);
  }
  return r;
}

void Merge(std::vector<Service>* into, const Service& from) {
  for (auto& s : *into) {
    if (s.name != from.name || s.version != from.version) continue;
    for (const auto& n : from.nodes) {
      bool known = std::any_of(s.nodes.begin(), s.nodes.end(), [&](const Node& m) { return m.id == n.id; });
      if (!known) s.nodes.push_back(n);
    }
    return;
  }
  into->push_back(from);
}

void Remove(std::vector<Service>* from, const Service& record) {
  for (auto& s : *from) {
    if (s.name != record.name || s.version != record.version) continue;
    std::erase_if(s.nodes, [&](const Node& n) {
      return std::any_of(record.nodes.begin(), record.nodes.end(), [&](const Node& m) { return m.id == n.id; });
    });
  }
  std::erase_if(*from, [](const Service& s) { return s.nodes.empty(); });
}

namespace {

class MemoryRegistry final : public Registry {
 public:
  Error Register(const Service& service) override {
    std::lock_guard<std::mutex> l(mu_);
    Merge(&services_[service.name], service);
    return Error();
  }

  Error Deregister(const Service& service) override {
    std::lock_guard<std::mutex> l(mu_);
    auto it = services_.find(service.name);
    if (it == services_.end()) return Error();
    Remove(&it->second, service);
    if (it->second.empty()) services_.erase(it);
    return Error();
  }

  Result<std::vector<Service>> GetService(const std::string& name) override {
    std::lock_guard<std::mutex> l(mu_);
    auto it = services_.find(name);
    if (it == services_.end()) return ErrNotFound();
    return it->second;
  }

  Result<std::vector<Service>> ListServices() override {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<Service> out;
    for (const auto& [name, list] : services_) out.insert(out.end(), list.begin(), list.end());
    return out;
  }

  std::string String() const override { return "memory"; }

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<Service>> services_;
};

ProcessDefault<Registry>& TheDefaultRegistry() {
  static auto* d = new ProcessDefault<Registry>([] { return NewMemoryRegistry(); });
  return *d;
}

}  // namespace

std::shared_ptr<Registry> NewMemoryRegistry() { return std::make_shared<MemoryRegistry>(); }

std::shared_ptr<Registry> DefaultRegistry() { return TheDefaultRegistry().Get(); }
void SetDefaultRegistry(std::shared_ptr<Registry> r) { TheDefaultRegistry().Set(std::move(r)); }

}  // namespace dorvu::micro::registry
