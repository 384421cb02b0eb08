// Reads the combined access-log line of a web server:
//   remote_addr user other [time_local] "request" code size "referrer" "user_agent"
// with the same groups a regular expression anchored at both ends would take
// (referrer: no blank, may be empty; request and user agent: no double quote,
// not empty). A hand-written scanner, linear in the line's length.
//
// Thread-safe (pure function).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvu::log {

struct AccessLogLine {
  std::string remote_addr, user, other, time_local, request, code, size, referrer, user_agent;
};

std::optional<AccessLogLine> MatchCombinedLog(std::string_view line);

}  // namespace dorvu::log
