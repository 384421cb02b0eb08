/*
 * Keeps bucket regions in one map behind a reader-writer lock; each call locks on its own, so a
 * Get followed by a Set is not one atomic step.
 */
#include "s3client/bucket_cache.h"

#include <mutex>

namespace dorvu::s3 {

std::pair<std::string, bool> bucketLocationCache::Get(std::string_view bucketName) const {
  std::shared_lock<std::shared_mutex> l(mu_);
  auto it = items_.find(bucketName);
  if (it == items_.end()) return {std::string(), false};
  // The pair is built under the lock, so a later Set cannot change it.
  return {it->second, true};
}

void bucketLocationCache::Set(std::string_view bucketName, std::string location) {
  std::unique_lock<std::shared_mutex> l(mu_);
  items_.insert_or_assign(std::string(bucketName), std::move(location));
}

void bucketLocationCache::Delete(std::string_view bucketName) {
  std::unique_lock<std::shared_mutex> l(mu_);
  auto it = items_.find(bucketName);
  if (it != items_.end()) items_.erase(it);
}

}  // namespace dorvu::s3
