#include "cmd/ctl/cmd/status.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/log/line_logger.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

namespace {
std::atomic<bool> calls_failed{false};

// Whether `fd` is a pipe whose reading end is closed.
bool ClosedPipe(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}
}  // namespace

void MarkCallFailed() { calls_failed.store(true, std::memory_order_relaxed); }

bool CallsFailed() { return calls_failed.load(std::memory_order_relaxed); }

void ReportCallError(const Error& err) {
  log::Print({err});
  MarkCallFailed();
}

Error FlushStandardOutput() {
  // The tool's own writer first, then the C stream under it.
  cli::Out().flush();
  bool failed = !cli::Out().good() || !std::cout.good();
  errno = 0;
  if (std::fflush(stdout) != 0) failed = true;
  int err = errno;
  if (std::ferror(stdout)) failed = true;
  if (!failed) return Error();
  // A write that failed earlier left no reason behind: a pipe without a
  // reader still tells it.
  if (err == 0 && ClosedPipe(STDOUT_FILENO)) err = EPIPE;
  std::string text = "write error on standard output";
  if (err != 0) {
    std::string why = std::strerror(err);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    text += ": " + why;
  }
  return Error::New(text);
}

}  // namespace dorvu::ctl
