/*
 * Stores users under one mutex with an expiry time that Put sets and Get checks, while a thread
 * started by the constructor erases expired entries until the destructor stops it.
 */
#include "common/utils/permissions/users_cache.h"

namespace dorvu::permissions {

// The thread uses the other members as soon as it starts, so sweeper_ has to stay the last member
// declared.
ExpiringUsersCache::ExpiringUsersCache(Clock::duration ttl, Clock::duration sweep_every)
    : ttl_(ttl), sweep_every_(sweep_every), sweeper_([this] { SweepLoop(); }) {}

ExpiringUsersCache::~ExpiringUsersCache() {
  {
    // Setting stop_ under the lock keeps the sweeper from missing the wake-up between testing it
    // and going to sleep.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  sweeper_.join();
}

void ExpiringUsersCache::Put(const std::string& key, const idm::User& user) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_[key] = Entry{user, Clock::now() + ttl_};
}

std::optional<idm::User> ExpiringUsersCache::Get(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.expires <= Clock::now()) return std::nullopt;
  return it->second.user;
}

size_t ExpiringUsersCache::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

void ExpiringUsersCache::SweepLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    if (wake_.wait_for(lock, sweep_every_, [this] { return stop_; })) break;
    const auto now = Clock::now();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.expires <= now) it = entries_.erase(it);
      else ++it;
    }
  }
}

ExpiringUsersCache& UsersCache() {
  // An entry is no longer returned after 5 s but can stay stored until the next sweep, up to about
  // 30 s later.
  static auto* cache = new ExpiringUsersCache(std::chrono::seconds(5), std::chrono::seconds(30));
  return *cache;
}

}  // namespace dorvu::permissions
