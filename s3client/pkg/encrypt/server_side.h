// Server-side encryption descriptions handed to upload, download, status,
// selection and copy requests. The one kind is SSE-C: a customer-provided
// 256-bit AES key sent with each request, either for the object the request
// reads or writes (`ssec`) or for the source object of a server-side copy
// (`ssecCopy`).
//
// Descriptions are immutable once made and safe to share between threads.
// The key is never written anywhere but into the request headers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "s3client/pkg/http/header.h"

namespace dorvu::s3::encrypt {

// A text naming an encryption kind.
using Type = std::string;
inline const Type SSEC = "SSE-C";

inline constexpr size_t kSSECKeySize = 32;

class ServerSide {
 public:
  virtual ~ServerSide() = default;
  // Sets the kind's headers in the table, replacing earlier values of the same names.
  virtual void Marshal(http::Header& h) const = 0;
  virtual encrypt::Type Type() const = 0;
};

// An SSE-C description for the object a request reads or writes. The key must
// be exactly 32 bytes; any other length is refused.
Result<std::shared_ptr<const ServerSide>> NewSSEC(std::string_view key);

// The same key in the role of the request's own object when given a copy-source
// description; otherwise the argument unchanged (nullptr stays nullptr).
std::shared_ptr<const ServerSide> SSE(std::shared_ptr<const ServerSide> sse);
// The same key in the role of a copy source when given an `ssec`; otherwise
// the argument unchanged.
std::shared_ptr<const ServerSide> SSECopy(std::shared_ptr<const ServerSide> sse);

}  // namespace dorvu::s3::encrypt
