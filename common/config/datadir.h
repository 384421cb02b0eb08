// The per-user data directory: "varlo/dorvu" under the user's configuration
// home (XDG_CONFIG_HOME, else ".config" under HOME).
//
// The configuration root is read once, at first use. Thread-safe.
#pragma once

#include <string>

#include "common/error.h"

namespace dorvu::config {

// The directory for the given environment values, without creating it.
std::string DataDirFor(const std::string& xdg_config_home, const std::string& home);

// The data directory, created with its missing parents (mode 0777 before the
// umask). When it cannot be created the process ends through the line
// logger's fatal form (exit status 1).
std::string ApplicationDataDir();

// Creates `dir` and its missing parents, walking the path (no recursion, so a
// path of any depth is safe); the failure as an error ("mkdir /a/b: permission
// denied"). A path that the kernel refuses as a whole (too long, a name too
// long) creates nothing.
Error MkdirAll(const std::string& dir, unsigned mode);

}  // namespace dorvu::config
