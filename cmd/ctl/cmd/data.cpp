#include "cmd/ctl/cmd/data.h"

#include "common/proto/tree/node.h"

namespace dorvu::ctl {

DataFlags dataFlags;

void AddPathAndUuidFlags(cli::Command& cmd) {
  cmd.Flags().String(&dataFlags.path, "path", 'p', "", "Path to the data");
  cmd.Flags().String(&dataFlags.uuid, "uuid", 'u', "", "UUID of the data");
}

std::string DisplayName(const tree::Node& node) {
  std::string name;
  if (tree::GetMeta(node, "name", &name)) return "";
  return name;
}

std::vector<std::string> ListHeader(bool recursive) { return {recursive ? "Path" : "Name", "Type", "UUID"}; }

std::vector<std::string> ListRow(const tree::Node& node, bool recursive) {
  return {recursive ? node.path() : DisplayName(node), std::to_string(static_cast<int>(node.type())), node.uuid()};
}

std::pair<std::string, std::string> SplitWorkspacePath(const std::string& path) {
  size_t start = path.find_first_not_of('/');
  std::string p = start == std::string::npos ? "" : path.substr(start);
  size_t slash = p.find('/');
  std::string first = p.substr(0, slash);
  std::string rest = slash == std::string::npos ? "" : p.substr(slash + 1);
  // The first segment with "/" trimmed: it holds none once split.
  return {first, rest};
}

std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!rooted) out.push_back(seg);
    } else if (!seg.empty() && seg != ".") {
      out.push_back(std::move(seg));
    }
    i = j + 1;
  }
  std::string joined;
  for (const std::string& s : out) joined += (joined.empty() ? "" : "/") + s;
  if (rooted) return "/" + joined;
  return joined.empty() ? "." : joined;
}

std::string JoinPath(const std::vector<std::string>& elems) {
  std::string joined;
  bool any = false;
  for (const std::string& e : elems) {
    if (e.empty()) continue;
    joined += (any ? "/" : "") + e;
    any = true;
  }
  return any ? CleanPath(joined) : "";
}

}  // namespace dorvu::ctl
