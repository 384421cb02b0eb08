/*
 * Turns the bytes read from a descriptor into log records until end of data or a read error.
 * RunCapture cuts the stream into lines, keeps an unfinished one between reads, and hands each to
 * LogCapturedLine, which logs an access-log line as debug fields and other text as info. It closes
 * the descriptor when done.
 */
#include "common/log/capture.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/log/access_log.h"

namespace dorvu::log {

void LogCapturedLine(const StructuredLogger& logger, std::string_view line) {
  if (auto m = MatchCombinedLog(line)) {
    logger.Named("varlo.gateway.rest")
        .Debug("Rest Api Call", {String("remote_addr", m->remote_addr), String("request", m->request),
                                 String("code", m->code), String("size", m->size), String("referrer", m->referrer),
                                 String("user_agent", m->user_agent)});
    return;
  }
  logger.Info(line);
}

void RunCapture(int fd, const StructuredLogger& logger) {
  std::string pending;
  char buf[16 * 1024];
  auto flush_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LogCapturedLine(logger, line);
  };
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read without ending the stream.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      size_t nl = pending.find('\n', start);
      if (nl == std::string::npos) {
        // A line longer than the limit goes out in pieces.
        while (pending.size() - start >= kMaxCapturedLine) {
          flush_line(std::string_view(pending).substr(start, kMaxCapturedLine));
          start += kMaxCapturedLine;
        }
        break;
      }
      std::string_view line = std::string_view(pending).substr(start, nl - start);
      // Strictly greater, so a line of exactly the limit goes out whole, with no empty piece after
      // it.
      while (line.size() > kMaxCapturedLine) {
        flush_line(line.substr(0, kMaxCapturedLine));
        line.remove_prefix(kMaxCapturedLine);
      }
      flush_line(line);
      start = nl + 1;
    }
    // One erase per read drops all that was logged.
    pending.erase(0, start);
  }
  // The last line may lack a newline.
  if (!pending.empty()) flush_line(pending);
  ::close(fd);
}

}  // namespace dorvu::log
