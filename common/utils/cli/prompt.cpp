#include "common/utils/cli/prompt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace dorvu::cli {

namespace {

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kFaint = "\x1b[2m";
constexpr const char* kReset = "\x1b[0m";

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted.store(true); }

// One line without its end; false on an interrupt, or on the end of input
// before any character.
bool ReadLine(int fd, std::string* line) {
  struct sigaction act {}, old {};
  act.sa_handler = OnInterrupt;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no SA_RESTART: an interrupt ends the read
  interrupted.store(false);
  sigaction(SIGINT, &act, &old);
  bool ok = true;
  bool any = false;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR && !interrupted.load()) continue;
    if (n < 0 || interrupted.load()) {
      ok = false;
      break;
    }
    if (n == 0) {
      ok = any;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c != '\r') line->push_back(c);
  }
  sigaction(SIGINT, &old, nullptr);
  return ok;
}

}  // namespace

bool Confirm(const std::string& question, int in_fd, std::ostream& out) {
  out << "\x1b[1;34m?" << kReset << " " << kBold << question << kReset << "? " << kFaint << "[y/N]" << kReset
      << " ";
  out.flush();
  // A question that could not be shown is not answered.
  if (!out) return false;
  std::string answer;
  bool read = ReadLine(in_fd, &answer);
  bool yes = read && (answer == "y" || answer == "Y");
  // Replace the question line with the outcome.
  out << "\r\x1b[K";
  if (yes) {
    out << "\x1b[1;32m\u2714" << kReset << " " << kBold << question << kReset << kBold << ":" << kReset << " "
        << answer << "\n";
  } else {
    out << "\x1b[1;31m\u2717" << kReset << " " << kBold << question << kReset << kBold << ":" << kReset << " \n";
  }
  out.flush();
  return yes;
}

}  // namespace dorvu::cli
