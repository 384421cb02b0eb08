// The registry of named database connections (a driver and a weight each),
// guarded by a read-write lock: safe from many threads.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>

namespace dorvu::dao {

struct Connection {
  std::string driver;
  int weight = 0;
};

class ConnectionRegistry {
 public:
  void Put(const std::string& name, Connection c);
  std::optional<Connection> Get(const std::string& name) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, Connection> conns_;
};

// The process-wide registry, empty at start.
ConnectionRegistry& Connections();

}  // namespace dorvu::dao
