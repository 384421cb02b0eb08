// Server-side copy and compose: the copy source and destination records,
// the answer of a copy or part copy, and the part arithmetic of compose
// (its limits, partsRequired, calculateEvenSplits).
//
// Plain values and pure functions; one user at a time per record. The
// operations themselves are Client methods (compose.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "common/error.h"
#include "s3client/object_info.h"
#include "s3client/pkg/encrypt/server_side.h"
#include "s3client/pkg/http/header.h"

namespace dorvu::s3 {

class Client;

inline constexpr int64_t maxSourcesCount = 10000;
inline constexpr int64_t minComposeSourceSize = 5 * 1024 * 1024;  // every source but the last
inline constexpr int64_t maxComposeObjectSize = int64_t{5} << 40;  // 5 TiB
inline constexpr int64_t maxComposeParts = 10000;
inline constexpr int64_t maxPartCopySize = maxComposeObjectSize / (maxComposeParts - 1);  // 549810794
inline constexpr int64_t maxSingleCopySize = int64_t{5} << 30;  // 5 GiB

// One copy source: an object, or a byte range of one.
class SourceInfo {
 public:
  // `decryptSSEC`: the customer key the source is stored under, or none.
  SourceInfo(std::string bucket, std::string object, std::shared_ptr<const encrypt::ServerSide> decryptSSEC = nullptr);

  // Copy only bytes start..end, both included (compose only).
  Error SetRange(int64_t start, int64_t end);
  Error SetMatchETagCond(std::string_view etag);        // X-Amz-Copy-Source-If-Match
  Error SetMatchETagExceptCond(std::string_view etag);  // X-Amz-Copy-Source-If-None-Match
  Error SetModifiedSinceCond(Time modTime);             // X-Amz-Copy-Source-If-Modified-Since
  Error SetUnmodifiedSinceCond(Time modTime);           // X-Amz-Copy-Source-If-Unmodified-Since

  const std::string& bucket() const { return bucket_; }
  const std::string& object() const { return object_; }
  int64_t start() const { return start_; }  // -1: the whole object
  int64_t end() const { return end_; }
  const std::shared_ptr<const encrypt::ServerSide>& encryption() const { return encryption_; }

  struct props {
    int64_t size = 0;
    std::string etag;
    std::map<std::string, std::string> userMeta;  // X-Amz-Meta-* entries, names as received
  };
  // The source's status on a background context; a failure is an
  // InvalidArgument "Could not stat object - bucket/object: why".
  Result<props> getProps(Client& c) const;

  // The headers of every copy request made from this source: the copy
  // source, then any conditions.
  http::Header Headers;

 private:
  std::string bucket_, object_;
  int64_t start_ = -1, end_ = 0;
  std::shared_ptr<const encrypt::ServerSide> encryption_;
};

// The object a copy or compose creates.
class DestinationInfo {
 public:
  DestinationInfo(std::string bucket, std::string object, std::shared_ptr<const encrypt::ServerSide> encryptSSEC = nullptr,
                  std::map<std::string, std::string> userMeta = {});

  const std::string& bucket() const { return bucket_; }
  const std::string& object() const { return object_; }
  const std::shared_ptr<const encrypt::ServerSide>& encryption() const { return encryption_; }
  const std::map<std::string, std::string>& userMetadata() const { return userMetadata_; }

  // The user metadata as request headers (amz, standard and storage-class
  // names as they are, others under "x-amz-meta-"), with the REPLACE
  // directive when asked; empty when there is no user metadata.
  std::map<std::string, std::string> getUserMetaHeadersMap(bool withCopyDirectiveHeader) const;

 private:
  std::string bucket_, object_;
  std::shared_ptr<const encrypt::ServerSide> encryption_;
  std::map<std::string, std::string> userMetadata_;
};

// The answer of a copy or part copy (its root name is not compared).
struct copyObjectResult {
  std::string ETag;
  Time LastModified{};
  Error UnmarshalXML(const pugi::xml_node& root);
};

// Parts of at most maxPartCopySize bytes that a source of `size` bytes takes.
int64_t partsRequired(int64_t size);
// First and last byte of each part of the source, the longer parts first.
std::pair<std::vector<int64_t>, std::vector<int64_t>> calculateEvenSplits(int64_t size, const SourceInfo& src);

}  // namespace dorvu::s3
