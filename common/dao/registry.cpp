/*
 * Writes take the lock exclusively; lookups share it and return copies, so a result stays valid
 * after a later Put replaces the entry.
 */
#include "common/dao/registry.h"

#include <mutex>

namespace dorvu::dao {

void ConnectionRegistry::Put(const std::string& name, Connection c) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  conns_[name] = std::move(c);
}

std::optional<Connection> ConnectionRegistry::Get(const std::string& name) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  auto it = conns_.find(name);
  if (it == conns_.end()) return std::nullopt;
  return it->second;
}

ConnectionRegistry& Connections() {
  // Never deleted, so it outlives static destruction.
  static auto* r = new ConnectionRegistry();
  return *r;
}

}  // namespace dorvu::dao
