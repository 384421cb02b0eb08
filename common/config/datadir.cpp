#include "common/config/datadir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "common/log/line_logger.h"

namespace dorvu::config {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

const std::string& ConfigRootEnv(int which) {
  // Taken once, at first use.
  static const std::string* xdg = new std::string(Env("XDG_CONFIG_HOME"));
  static const std::string* home = new std::string(Env("HOME"));
  return which == 0 ? *xdg : *home;
}

}  // namespace

std::string DataDirFor(const std::string& xdg_config_home, const std::string& home) {
  std::string root;
  if (!xdg_config_home.empty()) {
    root = xdg_config_home;
  } else if (!home.empty()) {
    root = home + "/.config";
  } else {
    root = ".config";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/varlo/dorvu";
}

Error MkdirAll(const std::string& dir, unsigned mode) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return PathError("mkdir", dir, ENOTDIR);
  }
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (Error e = MkdirAll(dir.substr(0, slash), mode)) return e;
  }
  if (mkdir(dir.c_str(), mode) == 0) return Error();
  int err = errno;
  // Lost a race with another process creating it: fine if it is a directory now.
  if (err == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
  return PathError("mkdir", dir, err);
}

std::string ApplicationDataDir() {
  std::string dir = DataDirFor(ConfigRootEnv(0), ConfigRootEnv(1));
  if (MkdirAll(dir, 0777)) {
    log::Fatal({"Could not create local data dir - please check that you have the correct permissions for the folder -",
                dir});
  }
  return dir;
}

}  // namespace dorvu::config
