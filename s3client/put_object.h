// Internals of object upload shared with the multipart routes: the size
// limits, the part-size computation, the reader kinds, the route choice and
// the media type of a file name.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/pkg/credentials/credentials.h"
#include "s3client/pkg/http/url.h"
#include "s3client/pkg/io/io.h"
#include "s3client/put_object_options.h"

namespace dorvu::s3 {

inline constexpr int64_t maxMultipartPutObjectSize = 5LL << 40;  // 5 TiB: the largest object
inline constexpr int64_t maxSinglePutObjectSize = 5LL << 30;     // 5 GiB: the largest part
inline constexpr int64_t minPartSize = 64LL << 20;               // 64 MiB: below it one PUT
inline constexpr int64_t maxPartsCount = 10000;

struct partInfo {
  int64_t totalPartsCount = 0;
  int64_t partSize = 0;
  int64_t lastPartSize = 0;
};
// The part sizes of an upload of `objectSize` bytes (-1: unknown, taken as
// 5 TiB): multiples of 64 MiB, at most 10000 parts.
Result<partInfo> optimalPartInfo(int64_t objectSize);

// A local file that can be read by position (not one of the standard streams).
bool isReadAt(const io::Reader* reader);
// The client's own object reader.
bool isObject(const io::Reader* reader);

// The four ways an upload can travel; the route choice calls exactly one.
struct uploadRoutes {
  using Route = std::function<Result<int64_t>(const context::Context& ctx, std::string_view bucketName,
                                              std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                              int64_t size, const PutObjectOptions& opts)>;
  Route single;          // one PUT
  Route multipart;       // sequential multipart upload
  Route streamNoLength;  // streamed multipart upload of unknown length
  Route stream;          // multipart stream (parallel for a local file)
};
Result<int64_t> chooseUploadRoute(const http::URL& endpoint, credentials::SignatureType overrideSignerType,
                                  const uploadRoutes& routes, const context::Context& ctx,
                                  std::string_view bucketName, std::string_view objectName,
                                  std::shared_ptr<io::Reader> reader, int64_t size, const PutObjectOptions& opts);

// The media type for the extension of a file name (from its last "." on,
// letter case ignored): /etc/mime.types, then a built-in table of the common
// types, then "application/octet-stream".
std::string mediaTypeForFile(std::string_view filePath);

}  // namespace dorvu::s3
