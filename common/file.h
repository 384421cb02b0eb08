// Whole-file writes of the tool's output files (result files, generated
// documentation, generated test trees): the file is created or truncated and
// written in one piece.
//
// Paths the user names may go through symbolic links. What the tool writes
// inside a folder the user names (documentation pages, a test tree) is never
// written through a link planted there: such writes open the last component
// without following it, and `Folder` reaches everything below its own path
// component by component, following no link.
//
// Pure functions of the file system: thread-safe. A Folder holds one open
// descriptor; it may be used from one thread at a time.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace dorvu {

// Whether the last component of a path written may be a symbolic link.
enum class LastLink { kFollow, kRefuse };

// Creates or truncates `path` with permission bits `mode` before the
// process's file-creation mask (an existing file keeps its bits) and writes
// `data`. Errors read "open <path>: <reason>" (also "write", "close"). With
// LastLink::kRefuse a symbolic link at `path` is a LinkRefused error and
// nothing is written; a named pipe without a reader is an error instead of a
// wait.
Error WriteFile(const std::string& path, std::string_view data, mode_t mode,
                LastLink last = LastLink::kFollow);

// A symbolic link found where a file or folder was to be written or entered:
// "<op> <path>: a symbolic link, not followed".
class LinkRefused final : public ErrorDetail {
 public:
  LinkRefused(std::string op, std::string path) : op_(std::move(op)), path_(std::move(path)) {}
  std::string Message() const override { return op_ + " " + path_ + ": a symbolic link, not followed"; }
  const std::string& path() const { return path_; }

 private:
  std::string op_, path_;
};

inline bool IsLinkRefused(const Error& e) { return e.As<LinkRefused>() != nullptr; }

// An open folder, and the files and folders below it reached without
// following any symbolic link. Error texts name the full path (the folder's
// own path joined with the name).
class Folder {
 public:
  // Opens the folder at `path`; links in `path` itself are followed (it is
  // the folder the caller chose).
  [[nodiscard]] static Result<Folder> Open(const std::string& path);

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  const std::string& path() const { return path_; }

  // The folder `rel` below this one ("a/b"; empty is this folder again),
  // entered one component at a time; a component that is a link is a
  // LinkRefused error.
  [[nodiscard]] Result<Folder> Sub(const std::string& rel) const;

  // Creates the folder `name` with `mode` before the file-creation mask,
  // unless a folder of that name is there already. A link of that name is a
  // LinkRefused error; another file in the way is "mkdir <path>: not a
  // directory".
  [[nodiscard]] Error MakeFolder(const std::string& name, mode_t mode) const;

  // WriteFile of the file `name` in this folder, refusing a link.
  [[nodiscard]] Error WriteFile(const std::string& name, std::string_view data, mode_t mode) const;

 private:
  Folder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace dorvu
