// The service registry seen by the RPC layer: service records (name, version,
// nodes with their addresses) that servers register and clients look up.
// The process-wide default registry is an in-process one until the NATS
// registry is enabled.
//
// Registry implementations are safe to share between threads. The default
// registry is replaced at start-up only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace dorvu::micro::registry {

struct Node {
  std::string id;
  std::string address;
  std::map<std::string, std::string> metadata;
  bool operator==(const Node&) const = default;
};

struct Service {
  std::string name;
  std::string version;
  std::map<std::string, std::string> metadata;
  std::vector<Node> nodes;
  bool operator==(const Service&) const = default;
};

// No service of that name is known.
const Error& ErrNotFound();

class Registry {
 public:
  virtual ~Registry() = default;
  virtual Error Register(const Service& service) = 0;
  virtual Error Deregister(const Service& service) = 0;
  // Every version of the service, each with all its nodes; ErrNotFound when
  // there is none.
  virtual Result<std::vector<Service>> GetService(const std::string& name) = 0;
  // GetService that also hands each answer's record to `on_answer` as soon as
  // it arrives, before the lookup ends, on the looking-up thread (so that a
  // caller can start connecting while a gathering lookup still waits);
  // `on_answer` must return quickly. By default: GetService, then each entry
  // found.
  virtual Result<std::vector<Service>> LookupService(const std::string& name,
                                                     const std::function<void(const Service&)>& on_answer);
  virtual Result<std::vector<Service>> ListServices() = 0;
  virtual std::string String() const = 0;
};

// Adds the nodes of `from` to the entries of `into` with the same name and
// version (a node id already present is kept once), or appends it as a new
// entry.
void Merge(std::vector<Service>* into, const Service& from);

// Removes from the entries of `from` with the record's name and version the
// nodes whose ids the record lists, and drops entries left without nodes.
void Remove(std::vector<Service>* from, const Service& record);

// A registry that lives in this process only.
std::shared_ptr<Registry> NewMemoryRegistry();

// The process-wide default registry (in-process until replaced).
std::shared_ptr<Registry> DefaultRegistry();
void SetDefaultRegistry(std::shared_ptr<Registry> r);

}  // namespace dorvu::micro::registry
