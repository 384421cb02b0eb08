// The service registry over a NATS bus, the caching selector over a registry,
// and Enable, the switch of the process to both. The protocol on the bus
// (subjects, queries, answers, announcements) is written down in
// docs/registry.md; keep the two in step.
//
// A registry connects on its first use (lookup or register), not when it is
// made. Registries and selectors are safe to share between threads; no lock
// of theirs is held while they wait on the bus. Enable runs at start-up,
// before any other thread builds clients.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/micro/registry/registry.h"
#include "common/micro/selector.h"

namespace dorvu::micro::registry::nats {

inline constexpr const char* kQuerySubject = "varlo.registry.query";
inline constexpr const char* kWatchSubject = "varlo.registry.watch";
inline constexpr const char* kDefaultAddress = "nats://127.0.0.1:4222";
// How long a lookup gathers answers after publishing its query.
inline constexpr std::chrono::milliseconds kQueryTimeout{100};
// How long the bus may take for each step of a call: connecting as a whole
// (the greeting, the handshake and its first round trip), a subscription or
// an announcement with its round trip, the round trip of a lookup.
inline constexpr std::chrono::milliseconds kBusTimeout{2000};

// Empty entries dropped, "nats://" put before an entry that lacks it, the
// default address when nothing is left.
std::vector<std::string> NormaliseAddresses(const std::vector<std::string>& addrs);

// The address as error texts show it, credentials hidden: in every entry of
// a list (entries separated by commas or white space), what lies between the
// scheme (any, in any letter case) and the last "@" becomes "***:***" when it
// holds a colon, else "***" ("nats://***:***@host:4222"). A password may hold
// any character; where an entry's bounds are unclear more is hidden, never
// less.
std::string RedactAddress(const std::string& address);

// A service record in its JSON form on the bus, and back. Decoding fails on
// anything that is not an object with a text "name".
std::string EncodeService(const Service& s);
Result<Service> DecodeService(const std::string& json);

class NatsRegistry final : public Registry {
 public:
  explicit NatsRegistry(std::vector<std::string> addrs,
                        std::chrono::milliseconds query_timeout = kQueryTimeout);
  // Closes the connection; no other call of the registry may be running
  // (the last owner destroys it). Never waits on the bus.
  ~NatsRegistry() override;

  // Adds the record to the services this process answers for, and announces it.
  Error Register(const Service& service) override;
  // Removes the record's nodes from what this process answers for, and
  // announces the removal.
  Error Deregister(const Service& service) override;
  // Every answer for the name within the gathering window, merged by version.
  Result<std::vector<Service>> GetService(const std::string& name) override;
  // Hands each answer to `on_answer` as it arrives within the window.
  Result<std::vector<Service>> LookupService(const std::string& name,
                                             const std::function<void(const Service&)>& on_answer) override;
  Result<std::vector<Service>> ListServices() override;
  std::string String() const override { return "nats"; }

  const std::vector<std::string>& Addresses() const { return addrs_; }

 private:
  struct Impl;  // the connection, the query subscription and what is served here
  const std::vector<std::string> addrs_;
  const std::unique_ptr<Impl> impl_;
};

std::shared_ptr<NatsRegistry> NewRegistry(std::vector<std::string> addrs);

// A selector that keeps each service's lookup for `ttl` and picks a node at
// random. Concurrent selections of one uncached name share one lookup. Only
// successful lookups are kept.
std::shared_ptr<selector::Selector> NewCachingSelector(std::shared_ptr<Registry> registry,
                                                       std::chrono::nanoseconds ttl = std::chrono::seconds(60));

// Starts setting the NATS client library up (loading it where it is loaded
// on first use, and its own start: the TLS library and its random
// generator) on a thread of its own, for a process about to look services
// up: those milliseconds then pass while the process goes on to its first
// lookup and probes the bus. The first connection waits for the thread.
// Once per process; later calls do nothing.
void PrepareClientLibrary();

// Switches the process to the NATS registry named by the setting
// registry_address: the registry and a caching selector over it go into the
// process-wide option lists (server: registry; client: selector, then
// registry), the default server and client are rebuilt from them and the
// registry becomes the default registry. Never connects; reports nothing.
void Enable();

}  // namespace dorvu::micro::registry::nats
