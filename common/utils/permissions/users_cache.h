// A cache of users whose entries expire a while after they were stored, and
// whose expired entries a task of its own sweeps at a fixed interval.
//
// Thread-safe. The destructor stops and joins the sweeping task; the
// process-wide cache of the access lists is built on first use and never
// destroyed, so its task runs until the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/proto/idm/idm.pb.h"

namespace dorvu::permissions {

class ExpiringUsersCache {
 public:
  using Clock = std::chrono::steady_clock;
  ExpiringUsersCache(Clock::duration ttl, Clock::duration sweep_every);
  ~ExpiringUsersCache();
  ExpiringUsersCache(const ExpiringUsersCache&) = delete;
  ExpiringUsersCache& operator=(const ExpiringUsersCache&) = delete;

  void Put(const std::string& key, const idm::User& user);
  // The entry when it has not expired.
  std::optional<idm::User> Get(const std::string& key) const;
  // Entries stored, expired or not (the sweep removes the expired ones).
  size_t Size() const;

 private:
  void SweepLoop();
  struct Entry {
    idm::User user;
    Clock::time_point expires;
  };
  const Clock::duration ttl_, sweep_every_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::map<std::string, Entry> entries_;
  std::thread sweeper_;
};

// The access lists' users cache: 5 s per entry, swept every 30 s.
ExpiringUsersCache& UsersCache();

}  // namespace dorvu::permissions
