// ObjectInfo: the description of one stored object, as status requests,
// readers, downloads, uploads, listings and copies return it, with the
// helpers that read it from response headers: the entity tag without its
// quotes, the HTTP date form, and the metadata filter.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "s3client/pkg/http/header.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

using Time = std::chrono::system_clock::time_point;
// The time that was never set.
inline constexpr Time zeroTime{};

struct Owner {
  std::string DisplayName;
  std::string ID;
  bool operator==(const Owner&) const = default;
};

struct ObjectInfo {
  std::string ETag;
  std::string Key;
  Time LastModified{};
  int64_t Size = 0;  // -1: the response gave no length
  std::string ContentType;
  http::Header Metadata;  // the object's other response headers
  ::dorvu::s3::Owner Owner;
  std::string StorageClass;
  Error Err;  // a failure handed over by a listing in place of an object
};

// The bytes a ranged answer holds, from its Content-Range: first and last
// byte (both inclusive) and the object's length, -1 when the answer gave it
// as "*". All -1 for an answer that holds the whole object.
struct contentRange {
  int64_t start = -1;
  int64_t end = -1;
  int64_t total = -1;
};

// The open body of one GET with the description of that answer.
struct objectBody {
  std::shared_ptr<io::ReadCloser> body;  // read and closed by the caller
  ObjectInfo info;                       // Size: the length of this answer, -1 when not stated
  int statusCode = 0;                    // 200, or 206 for a ranged answer
  contentRange range;                    // of a 206: checked against the Range that was asked for
};

// Response headers that never become metadata.
extern const std::vector<std::string> defaultFilterKeys;

// The tag with one leading and then one trailing double quote removed, each
// only when present.
std::string trimEtag(std::string_view etag);

// IMF-fixdate in UTC: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string formatHTTPDate(Time t);
// The IMF-fixdate form only; anything else is an error.
Result<Time> parseHTTPDate(std::string_view text);

// The response headers minus the ones ObjectInfo names and minus
// defaultFilterKeys, every value kept in order.
http::Header extractObjMetadata(const http::Header& h);

// The first Content-Type value trimmed of white space, or
// "application/octet-stream" when nothing is left.
std::string contentTypeOf(const http::Header& h);

// The sentence that closes the client's "should not happen" messages.
inline constexpr std::string_view reportIssue =
    " Please report this issue to the maintainers of the dorvu S3 client.";

}  // namespace dorvu::s3
