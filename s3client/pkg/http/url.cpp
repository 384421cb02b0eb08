/*
 * Turns URL text into a URL record and back, and splits query text into decoded keys and values.
 * ParseURL cuts off the fragment, then ParseNoFragment peels off scheme, query, authority and path
 * in that order. Host, path and fragment are decoded by Unescape, while user and raw_query stay as
 * written. Writing goes through Escape, and ShouldEscape decides by Mode which bytes may stand as
 * they are. The path is held in two forms because decoding loses whether a slash was written as /
 * or as %2F.
 */
#include "s3client/pkg/http/url.h"

#include <algorithm>
#include <cctype>

namespace dorvu::s3::http {
namespace {

enum class Mode { kPath, kHost, kQueryComponent, kFragment };

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Bytes from 0x80 up fall through to the last return in every mode, so UTF-8 text is escaped byte
// by byte.
bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(c)) return false;
  if (mode == Mode::kHost) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
      case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default: break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        // In a path only ? is escaped among these, since it would start the query. A slash stays,
        // so an escaped slash survives only through raw_path.
        case Mode::kPath: return c == '?';
        case Mode::kQueryComponent: return true;
        case Mode::kFragment: return false;
        case Mode::kHost: return true;
      }
      return true;
    default: break;
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*': return false;
      default: break;
    }
  }
  return true;
}

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must exist: for "%2" at i = 0, 2 >= 2 holds and the escape is refused, while
      // "%2F" passes and gives 2 * 16 + 15 = 47, a slash.
      if (i + 2 >= s.size() || Unhex(s[i + 1]) < 0 || Unhex(s[i + 2]) < 0) {
        return Error::New("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
      }
      out.push_back(static_cast<char>(Unhex(s[i + 1]) * 16 + Unhex(s[i + 2])));
      i += 2;
      continue;
    }
    // Only unescaped ASCII bytes are checked; bytes from 0x80 up pass, so a host written in UTF-8
    // is accepted.
    if (mode == Mode::kHost && static_cast<unsigned char>(c) < 0x80 && ShouldEscape(c, mode)) {
      return Error::New("invalid character \"" + std::string(1, c) + "\" in host name");
    }
    if (c == '+' && mode == Mode::kQueryComponent) c = ' ';
    out.push_back(c);
  }
  return out;
}

std::string Escape(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (!ShouldEscape(c, mode)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && mode == Mode::kQueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Lets characters such as ( and ! stand although Escape would encode them in a path. It accepts %
// without looking at the digits after it, so EscapedPath still has to run Unescape.
bool ValidEncoded(std::string_view s, Mode mode) {
  for (unsigned char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
      case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      default:
        if (ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::string> ParseHost(std::string_view host) {
  // A bracketed host holds colons of its own, so the port is looked for only after the last
  // bracket: [::1]:443 gives :443.
  if (!host.empty() && host[0] == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return Error::New("missing ']' in host");
    std::string_view port = host.substr(i + 1);
    if (!ValidOptionalPort(port)) return Error::New("invalid port \"" + std::string(port) + "\" after host");
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    std::string_view port = host.substr(i);
    if (!ValidOptionalPort(port)) return Error::New("invalid port \"" + std::string(port) + "\" after host");
  }
  return Unescape(host, Mode::kHost);
}

Error SetPath(URL& u, std::string_view p) {
  Result<std::string> path = Unescape(p, Mode::kPath);
  if (!path.ok()) return path.error();
  u.path = std::move(path).value();
  // Keeps the written form only when escaping the decoded path would not reproduce it. /a%2Fb
  // decodes to /a/b, which escapes to itself, so raw_path keeps /a%2Fb; for /b/o%20k both forms
  // agree and raw_path stays empty.
  u.raw_path = Escape(u.path, Mode::kPath) == p ? std::string() : std::string(p);
  return Error();
}

Result<URL> ParseNoFragment(std::string_view raw) {
  URL u;
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return Error::New("invalid control character in URL");
  }
  if (raw == "*") {
    u.path = "*";
    return u;
  }
  std::string_view rest = raw;
  // Looks for a scheme in front of the first colon. A leading digit or a character that no scheme
  // can hold ends the search with rest still equal to raw, so /p:1 is a plain path.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error::New("missing protocol scheme");
      u.scheme = std::string(raw.substr(0, i));
      std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      rest = raw.substr(i + 1);
    }
    break;
  }
  // A lone ? at the end leaves raw_query empty, so force_query records it for writing back. In
  // p?a? the first ? splits and the query is a?.
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    // After a scheme, text without a leading slash is not split further: a:b/c gives the opaque
    // part b/c and leaves host and path empty.
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    size_t slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) {
      return Error::New("first path segment in URL cannot contain colon");
    }
  }
  if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = std::string_view();
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    std::string_view host = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.user = std::string(authority.substr(0, at));
      host = authority.substr(at + 1);
    }
    Result<std::string> h = ParseHost(host);
    if (!h.ok()) return h.error();
    u.host = std::move(h).value();
  }
  if (Error e = SetPath(u, rest)) return e;
  return u;
}

}  // namespace

bool URL::IsEmpty() const { return *this == URL(); }

std::string URL::EscapedPath() const {
  // The fields are public and path may have been changed alone, so the written form is used only
  // while it still decodes to path.
  if (!raw_path.empty() && ValidEncoded(raw_path, Mode::kPath)) {
    Result<std::string> p = Unescape(raw_path, Mode::kPath);
    if (p.ok() && *p == path) return raw_path;
  }
  if (path == "*") return "*";
  return Escape(path, Mode::kPath);
}

std::string URL::RequestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = EscapedPath();
    if (result.empty()) result = "/";
  } else if (result.rfind("//", 0) == 0) {
    result = scheme + ":" + result;
  }
  if (force_query || !raw_query.empty()) result += "?" + raw_query;
  return result;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || !user.empty()) {
      if (!host.empty() || !path.empty() || !user.empty()) out += "//";
      if (!user.empty()) out += user + "@";
      out += host;
    }
    std::string p = EscapedPath();
    if (!p.empty() && p[0] != '/' && !host.empty()) out += "/";
    // A relative a:b would be read back with a as its scheme, so it is written as ./a:b.
    if (out.empty()) {
      std::string_view seg = std::string_view(p).substr(0, p.find('/'));
      if (seg.find(':') != std::string_view::npos) out += "./";
    }
    out += p;
  }
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + Escape(fragment, Mode::kFragment);
  return out;
}

Values URL::Query() const { return ParseQuery(raw_query).values; }

Result<URL> ParseURL(std::string_view text) {
  std::string_view main = text;
  std::string_view frag;
  bool has_frag = false;
  // The fragment is cut first because it may hold a ? of its own, which must not start a query.
  if (size_t h = text.find('#'); h != std::string_view::npos) {
    main = text.substr(0, h);
    frag = text.substr(h + 1);
    has_frag = true;
  }
  Result<URL> u = ParseNoFragment(main);
  if (!u.ok()) return Error::New("parse \"" + std::string(text) + "\": " + u.error().Message());
  if (has_frag) {
    Result<std::string> f = Unescape(frag, Mode::kFragment);
    if (!f.ok()) return Error::New("parse \"" + std::string(text) + "\": " + f.error().Message());
    u->fragment = std::move(f).value();
  }
  return u;
}

Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Mode::kQueryComponent); }

// Splits at & and = before decoding, so %26 and %3D end up inside a key or value: a=1%262 gives a
// the value 1&2.
ParsedQuery ParseQuery(std::string_view query) {
  ParsedQuery out;
  while (!query.empty()) {
    std::string_view pair = query;
    if (size_t amp = query.find('&'); amp != std::string_view::npos) {
      pair = query.substr(0, amp);
      query = query.substr(amp + 1);
    } else {
      query = std::string_view();
    }
    if (pair.find(';') != std::string_view::npos) {
      if (!out.err) out.err = Error::New("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    std::string_view key = pair;
    std::string_view value;
    // Only the first = splits, so a=b=c has the value b=c. Without one the whole pair is the key
    // and the value is empty.
    if (size_t eq = pair.find('='); eq != std::string_view::npos) {
      key = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    Result<std::string> k = QueryUnescape(key);
    if (!k.ok()) {
      if (!out.err) out.err = k.error();
      continue;
    }
    Result<std::string> v = QueryUnescape(value);
    if (!v.ok()) {
      if (!out.err) out.err = v.error();
      continue;
    }
    // The key is created only after both halves decoded, so a bad value leaves no empty entry
    // behind.
    out.values[*k].push_back(std::move(v).value());
  }
  return out;
}

}  // namespace dorvu::s3::http
