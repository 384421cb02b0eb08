#include "common/config/datadir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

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
  if (dir.empty()) return PathError("mkdir", dir, ENOENT);
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return PathError("mkdir", dir, ENOTDIR);
  }
  // A path the kernel refuses as a whole (too long, a name too long) cannot
  // be made: say so before creating any of its parents. A missing component
  // or a file in the way is found by the walk below.
  if (errno != ENOENT && errno != ENOTDIR) return PathError("mkdir", dir, errno);

  // A walk over the path, never a recursion: a path of any depth costs no
  // stack. `path` is cut at a slash by writing a NUL over it.
  std::string path = dir;
  // Ends of the components, from the last one back to the first missing one.
  std::vector<size_t> missing{path.size()};
  for (size_t end = path.size(); end > 0;) {
    size_t slash = path.find_last_of('/', end - 1);
    if (slash == std::string::npos) break;
    // Repeated slashes belong to one separator.
    size_t cut = slash;
    while (cut > 0 && path[cut - 1] == '/') --cut;
    if (cut == 0) break;  // the root
    path[cut] = '\0';
    int found = stat(path.c_str(), &st);
    int err = errno;
    path[cut] = '/';
    if (found == 0) {
      if (!S_ISDIR(st.st_mode)) return PathError("mkdir", path.substr(0, cut), ENOTDIR);
      break;
    }
    if (err != ENOENT && err != ENOTDIR) return PathError("mkdir", path.substr(0, cut), err);
    missing.push_back(cut);
    end = cut;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const size_t cut = *it;
    const char saved = path[cut];
    path[cut] = '\0';
    int made = mkdir(path.c_str(), mode);
    int err = errno;
    // Lost a race with another process creating it: fine if it is a directory now.
    bool ok = made == 0 || (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    path[cut] = saved;
    if (!ok) return PathError("mkdir", path.substr(0, cut), err);
  }
  return Error();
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
