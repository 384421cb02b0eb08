// bucketLocationCache: the region of every bucket a client has seen, one
// cache per client. Entries have no expiry and no size limit.
//
// Thread-safe: reads take a shared lock, writes an exclusive one, each held
// for one map access only.
#pragma once

#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace dorvu::s3 {

class bucketLocationCache {
 public:
  bucketLocationCache() = default;
  bucketLocationCache(const bucketLocationCache&) = delete;
  bucketLocationCache& operator=(const bucketLocationCache&) = delete;

  // (location, found).
  std::pair<std::string, bool> Get(std::string_view bucketName) const;
  // Adds or replaces.
  void Set(std::string_view bucketName, std::string location);
  // Removing a missing entry is not an error.
  void Delete(std::string_view bucketName);

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace dorvu::s3
