// Node selection: picks the node of a service that a call goes to.
// The framework's own selector looks the service up in a registry on every
// call and picks a node at random; the caching selector of the NATS registry
// package keeps lookups for a while.
//
// Selectors are safe to share between threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/micro/registry/registry.h"

namespace dorvu::micro::selector {

// No node of that service is known.
const Error& ErrNotFound();

class Selector {
 public:
  virtual ~Selector() = default;
  // One node of the service, picked at random; ErrNotFound when the service
  // has no node, another error when the lookup itself failed.
  virtual Result<registry::Node> Select(const std::string& service) = 0;
  // Select that also hands the nodes it sees before it has picked one to
  // `on_node` (those of each answer of a lookup, as it arrives), on the
  // selecting thread; `on_node` must return quickly. By default: Select.
  virtual Result<registry::Node> SelectNode(const std::string& service,
                                            const std::function<void(const registry::Node&)>& /*on_node*/) {
    return Select(service);
  }
  virtual std::string String() const = 0;
};

// A node picked at random among all nodes of all the entries a registry
// lookup gave; ErrNotFound when there is none or the registry knows no such
// service, the lookup's own error when it failed otherwise.
Result<registry::Node> PickRandom(const Result<std::vector<registry::Service>>& lookup);
Result<registry::Node> PickRandom(const std::vector<registry::Service>& services);
Result<registry::Node> PickRandom(const Error& failed_lookup);

// Looks the service up in `registry` on every call.
std::shared_ptr<Selector> NewRegistrySelector(std::shared_ptr<registry::Registry> registry);

}  // namespace dorvu::micro::selector
