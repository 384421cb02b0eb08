// Runs the dorvu-ctl binary as a child process for end-to-end tests: command
// line, environment changes and standard input in; standard output, standard
// error and the exit status out. A run that exceeds its time limit is killed.
//
// Each call is independent; safe to use from several test threads.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dorvu::e2e {

struct RunResult {
  std::string out, err;
  int status = -1;         // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that ended the child, 0 if none
  bool timed_out = false;
};

struct RunOptions {
  // Variables to set (a nullopt value removes the variable). VARLO_* variables
  // of the test's own environment are never passed on.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_data;
  std::chrono::seconds limit{60};
  // Working folder of the child; empty: the test's own.
  std::string cwd;
  // Standard output is a pipe whose reading end is closed before the child
  // starts, so that its first write to it fails (`out` stays empty).
  bool closed_stdout = false;
};

// The dorvu-ctl binary of this build.
std::string ToolPath();

// Runs `program` with `args`, with every signal at its default disposition
// and none blocked, as a shell starts a program. When `stdout_file` is given, the child's
// standard output is that file opened for writing (such as /dev/full)
// instead of a pipe, and `out` stays empty.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts = {},
              const std::string& stdout_file = "");

// Runs dorvu-ctl with `args`.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& opts = {});

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace dorvu::e2e
