#include "cmd/ctl/cmd/data_tree_gen.h"

#include <cmath>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "cmd/ctl/cmd/root.h"
#include "common/config/datadir.h"
#include "common/file.h"
#include "common/log/line_logger.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

namespace {

int64_t depth = 2;
int64_t width = 2;
std::string rootPath;

std::string CleanJoin(const std::string& dir, const std::string& name) {
  std::string p = std::filesystem::path(dir + "/" + name).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// 1024 to 5119 bytes, drawn right after reseeding with the current second.
size_t RandomSize() {
  std::mt19937 gen(static_cast<uint32_t>(std::time(nullptr)));
  return 1024 + std::uniform_int_distribution<int>(0, 4095)(gen);
}

}  // namespace

std::optional<int64_t> count(int64_t w, int64_t d) {
  if (d <= 0) return 0;
  const double limit = static_cast<double>(std::numeric_limits<int64_t>::max());
  int64_t total = 0;
  for (int64_t k = 1; k <= d; ++k) {
    double power = std::pow(static_cast<double>(w), static_cast<double>(k));
    if (!std::isfinite(power) || power >= limit || power <= -limit) return std::nullopt;
    int64_t term = static_cast<int64_t>(power);
    if ((term > 0 && total > std::numeric_limits<int64_t>::max() - term) ||
        (term < 0 && total < std::numeric_limits<int64_t>::min() - term))
      return std::nullopt;
    total += term;
    // Widths of -1, 0 and 1 repeat the same powers: no need to walk a huge depth.
    if (w >= -1 && w <= 1 && k >= 2) {
      int64_t rest = d - k;
      if (w == 1) {
        if (total > std::numeric_limits<int64_t>::max() - rest) return std::nullopt;
        return total + rest;
      }
      if (w == 0) return total;
      return (d % 2 == 0) ? 0 : -1;
    }
  }
  return total;
}

Result<std::string> ReadAnswer(std::istream& in) {
  int c = in.get();
  while (c == ' ' || c == '\t' || c == '\r') c = in.get();
  if (c == std::char_traits<char>::eof()) return Error::New("EOF");
  if (c == '\n') return Error::New("unexpected newline");
  std::string word;
  while (c != std::char_traits<char>::eof() && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
    word += static_cast<char>(c);
    c = in.get();
  }
  while (c == ' ' || c == '\t' || c == '\r') c = in.get();
  if (c != '\n' && c != std::char_traits<char>::eof()) return Error::New("expected newline");
  return word;
}

Error WriteTree(const std::string& root, int64_t w, int64_t budget) {
  Result<Folder> top = Folder::Open(CleanJoin(root, "."));
  if (!top.ok()) return top.error();
  // Folders by their path below the root: each is entered afresh, one
  // component at a time, so that no link planted meanwhile is followed and
  // no descriptor is held per queued folder.
  std::deque<std::string> queue{""};
  while (!queue.empty()) {
    std::string rel = std::move(queue.front());
    queue.pop_front();
    Result<Folder> dir = top->Sub(rel);
    if (!dir.ok()) return dir.error();
    for (int64_t j = 1; j <= w; ++j) {
      Error e = dir->WriteFile("file" + std::to_string(j), std::string(RandomSize(), '\0'), 0777);
      if (IsLinkRefused(e)) return e;
      IgnoreError(e, "a file that cannot be written is skipped: generation goes on");
    }
    for (int64_t k = 1; k <= w && budget > 0; ++k) {
      const std::string name = "folder" + std::to_string(k);
      Error e = dir->MakeFolder(name, 0777);
      if (IsLinkRefused(e)) return e;
      if (e) log::Print({e});
      else queue.push_back(rel.empty() ? name : rel + "/" + name);
      --budget;
    }
  }
  return Error();
}

void genTree(cli::Command& self, const cli::Args& args) {
  if (rootPath.empty()) {
    PrintHelp(self, args);
    return;
  }
  // Refused shapes create nothing: no root folder, no question.
  if (width < 0) log::Fatal({fmt::format("--fc must not be negative (got {})", width)});
  if (depth < 0) log::Fatal({fmt::format("--td must not be negative (got {})", depth)});
  std::optional<int64_t> budget = count(width, depth);
  if (!budget || (*budget != 0 && width != 0 && *budget > (std::numeric_limits<int64_t>::max() - width) / width)) {
    log::Fatal({fmt::format("a tree of depth {} and width {} holds more folders than can be counted", depth,
                            width)});
  }
  if (Error e = config::MkdirAll(rootPath, 0777)) log::Fatal({e});
  log::Print({fmt::format("will generate {} folders and {} files...", *budget, width + *budget * width)});
  cli::Out() << "Continue(y)?: ";
  cli::Out().flush();
  // A question nobody could read is not answered: the run ends with the
  // write error of standard output, and nothing is written.
  if (!cli::Out()) return;
  Result<std::string> answer = ReadAnswer(std::cin);
  if (!answer.ok()) log::Fatal({answer.error()});
  if (*answer != "y") return;
  if (Error e = WriteTree(rootPath, width, *budget)) log::Fatal({e});
}

void AddDataTreeGenCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>(
      "tree-gen", "Generates file tree",
      "For testing the indexation process, generate a deep tree of files inside a folder (generally a data source "
      "folder).");
  cmd->PersistentFlags().Int(&depth, "td", 0, 2, "Tree depth.");
  cmd->PersistentFlags().Int(&width, "fc", 0, 2, "Folder children count for each node of the tree.");
  // A local folder: any bytes the file system takes.
  cmd->PersistentFlags().String(&rootPath, "path", 0, "", "Tree root path.")->TakeAnyBytes();
  cmd->set_run(genTree);
  data.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
