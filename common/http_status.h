// The standard reason phrases of HTTP status codes. Stateless.
#pragma once

#include <string_view>

namespace dorvu {

// "Not Found" for 404; empty for a code without a known phrase.
std::string_view HttpStatusText(int code);

}  // namespace dorvu
