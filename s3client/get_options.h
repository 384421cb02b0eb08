// GetObjectOptions and StatObjectOptions: the conditional headers, byte range
// and customer-key encryption of reading and status requests, with their
// setters and the headers they give.
//
// Plain values. Not guarded: a caller that shares one between threads
// serialises its use. Operations copy the options they are given.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "s3client/object_info.h"
#include "s3client/pkg/encrypt/server_side.h"
#include "s3client/pkg/http/header.h"

namespace dorvu::s3 {

class GetObjectOptions {
 public:
  // Every setter writes one header under its canonical name, replacing an
  // earlier value; a refused setter leaves the options as they were.
  void Set(std::string_view key, std::string value);
  Error SetMatchETag(std::string_view etag);        // If-Match
  Error SetMatchETagExcept(std::string_view etag);  // If-None-Match
  Error SetModified(Time modTime);                  // If-Modified-Since
  Error SetUnmodified(Time modTime);                // If-Unmodified-Since
  // start = 0, end < 0: the last -end bytes; start > 0, end = 0: from start
  // to the end; 0 <= start <= end: both inclusive.
  Error SetRange(int64_t start, int64_t end);

  // The request headers: the setters' headers, then the customer-key headers
  // when the encryption is SSE-C.
  http::Header Header() const;

  // Removes one header (the reader and the file download drop their Range).
  void Del(std::string_view key);
  // The setters' headers; nullopt until the first setter ran.
  const std::optional<std::map<std::string, std::string>>& headers() const { return headers_; }

  std::shared_ptr<const encrypt::ServerSide> ServerSideEncryption;

 private:
  std::optional<std::map<std::string, std::string>> headers_;
};

// The options of a status request: those of a reading request, unchanged.
class StatObjectOptions : public GetObjectOptions {
 public:
  StatObjectOptions() = default;
  explicit StatObjectOptions(GetObjectOptions o) : GetObjectOptions(std::move(o)) {}
};

}  // namespace dorvu::s3
