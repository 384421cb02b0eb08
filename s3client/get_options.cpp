/*
 * Collects the headers of a reading request. Each conditional or range setter checks its argument
 * before it calls Set, so a refusal changes nothing, and Set keeps one value per canonical name.
 * Header() builds a new header set on each call from the stored ones and then lets a customer key
 * add its own.
 */
#include "s3client/get_options.h"

#include <fmt/format.h>

#include "s3client/error_response.h"

namespace dorvu::s3 {

void GetObjectOptions::Set(std::string_view key, std::string value) {
  if (!headers_) headers_.emplace();
  (*headers_)[http::CanonicalHeaderKey(key)] = std::move(value);
}

void GetObjectOptions::Del(std::string_view key) {
  if (headers_) headers_->erase(http::CanonicalHeaderKey(key));
}

Error GetObjectOptions::SetMatchETag(std::string_view etag) {
  if (etag.empty()) return ErrInvalidArgument("ETag cannot be empty.");
  Set("If-Match", "\"" + std::string(etag) + "\"");
  return Error();
}

Error GetObjectOptions::SetMatchETagExcept(std::string_view etag) {
  if (etag.empty()) return ErrInvalidArgument("ETag cannot be empty.");
  Set("If-None-Match", "\"" + std::string(etag) + "\"");
  return Error();
}

Error GetObjectOptions::SetModified(Time modTime) {
  if (modTime == zeroTime) return ErrInvalidArgument("Modified since cannot be empty.");
  Set("If-Modified-Since", formatHTTPDate(modTime));
  return Error();
}

Error GetObjectOptions::SetUnmodified(Time modTime) {
  if (modTime == zeroTime) return ErrInvalidArgument("Modified since cannot be empty.");
  Set("If-Unmodified-Since", formatHTTPDate(modTime));
  return Error();
}

Error GetObjectOptions::SetRange(int64_t start, int64_t end) {
  // A negative end brings its own minus sign, so (0, -100) gives "bytes=-100", the last 100 bytes.
  // (0, 0) fails the first two tests and reaches the third as "bytes=0-0", the first byte alone,
  // not the whole object.
  if (start == 0 && end < 0) {
    Set("Range", fmt::format("bytes={}", end));
  } else if (start > 0 && end == 0) {
    Set("Range", fmt::format("bytes={}-", start));
  } else if (0 <= start && start <= end) {
    Set("Range", fmt::format("bytes={}-{}", start, end));
  } else {
    return ErrInvalidArgument(fmt::format("Invalid range specified: start={} end={}", start, end));
  }
  return Error();
}

http::Header GetObjectOptions::Header() const {
  http::Header h;
  if (headers_) {
    for (const auto& [k, v] : *headers_) h.Set(k, v);
  }
  // Other kinds of encryption add nothing here.
  if (ServerSideEncryption != nullptr && ServerSideEncryption->Type() == encrypt::SSEC) {
    ServerSideEncryption->Marshal(h);
  }
  return h;
}

}  // namespace dorvu::s3
