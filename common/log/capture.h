// The standard-output capture: each line written to the captured output is
// logged on the process logger, access-log lines of a web server as debug
// records named "varlo.gateway.rest", anything else at info as its message.
//
// RunCapture blocks its caller (the capture task) until the descriptor ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/log/logger.h"

namespace dorvu::log {

// Lines are read up to this length; a longer line is logged in pieces of
// this length, so the writers of the captured output never block.
inline constexpr size_t kMaxCapturedLine = 64 * 1024;

// Logs one captured line (without its line ending) on `logger`.
void LogCapturedLine(const StructuredLogger& logger, std::string_view line);

// Reads `fd` line by line until its end and logs each line; closes `fd`.
void RunCapture(int fd, const StructuredLogger& logger);

}  // namespace dorvu::log
