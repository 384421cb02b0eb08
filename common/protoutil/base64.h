// Standard Base64 (RFC 4648, padded) as the JSON forms write byte strings.
// Decoding also takes the URL-safe alphabet and missing padding.
// Thread-safe (pure functions).
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace dorvu::protoutil {

std::string Base64Encode(std::string_view bytes);
Result<std::string> Base64Decode(std::string_view text);

}  // namespace dorvu::protoutil
