// Whole-file writes of the tool's output files (result files, generated
// documentation): the file is created or truncated and written in one piece.
//
// Pure functions of the file system: thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace dorvu {

// Creates or truncates `path` with permission bits `mode` before the
// process's file-creation mask (an existing file keeps its bits) and writes
// `data`. Errors read "open <path>: <reason>" (also "write", "close").
Error WriteFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace dorvu
