#include "common/log/access_log.h"

namespace dorvu::log {

namespace {

// Reads one or more characters other than `stop`, then steps past `stop`.
bool Token(std::string_view* s, char stop, std::string* out) {
  size_t n = s->find(stop);
  if (n == 0 || n == std::string_view::npos) return false;
  *out = std::string(s->substr(0, n));
  s->remove_prefix(n + 1);
  return true;
}

bool Expect(std::string_view* s, std::string_view what) {
  if (s->substr(0, what.size()) != what) return false;
  s->remove_prefix(what.size());
  return true;
}

}  // namespace

std::optional<AccessLogLine> MatchCombinedLog(std::string_view s) {
  AccessLogLine l;
  if (!Token(&s, ' ', &l.remote_addr) || !Token(&s, ' ', &l.user) || !Token(&s, ' ', &l.other)) return std::nullopt;
  if (!Expect(&s, "[") || !Token(&s, ']', &l.time_local) || !Expect(&s, " \"")) return std::nullopt;
  if (!Token(&s, '"', &l.request) || !Expect(&s, " ")) return std::nullopt;
  if (!Token(&s, ' ', &l.code) || !Token(&s, ' ', &l.size)) return std::nullopt;
  // "referrer": everything up to the next blank, which must close with a quote.
  if (!Expect(&s, "\"")) return std::nullopt;
  size_t blank = s.find(' ');
  if (blank == std::string_view::npos || blank == 0 || s[blank - 1] != '"') return std::nullopt;
  l.referrer = std::string(s.substr(0, blank - 1));
  s.remove_prefix(blank + 1);
  // "user_agent" up to the end of the line.
  if (s.size() < 3 || s.front() != '"' || s.back() != '"') return std::nullopt;
  std::string_view agent = s.substr(1, s.size() - 2);
  if (agent.find('"') != std::string_view::npos) return std::nullopt;
  l.user_agent = std::string(agent);
  return l;
}

}  // namespace dorvu::log
