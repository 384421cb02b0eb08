#include "cmd/ctl/cmd/secret_mask.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "common/protoutil/json_text.h"
#include "common/protoutil/utf8.h"

namespace dorvu::ctl {

namespace {

// How many escapes in a row a form may have gone through.
constexpr int kEscapeLayers = 3;

constexpr const char* kLowerHex = "0123456789abcdef";
constexpr const char* kUpperHex = "0123456789ABCDEF";

std::string U16(unsigned v, const char* hex) {
  std::string s = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) s += hex[(v >> shift) & 15];
  return s;
}

// The \u forms of a code point: four digits, or a surrogate pair.
std::string UnicodeEscape(char32_t r, const char* hex) {
  if (r <= 0xFFFF) return U16(static_cast<unsigned>(r), hex);
  const unsigned v = static_cast<unsigned>(r) - 0x10000;
  return U16(0xD800 + (v >> 10), hex) + U16(0xDC00 + (v & 0x3FF), hex);
}

// JSON escapes of one character: what any JSON writer may put for it.
void JsonForms(char32_t r, bool valid, std::set<std::string>* out) {
  if (!valid) {
    // Bytes that are not UTF-8 are replaced by U+FFFD, as it is or escaped.
    out->insert("\xEF\xBF\xBD");
    r = protoutil::kRuneError;
  }
  out->insert(UnicodeEscape(r, kLowerHex));
  out->insert(UnicodeEscape(r, kUpperHex));
  switch (r) {
    case '"': out->insert("\\\""); break;
    case '\\': out->insert("\\\\"); break;
    case '/': out->insert("\\/"); break;
    case '\b': out->insert("\\b"); break;
    case '\f': out->insert("\\f"); break;
    case '\n': out->insert("\\n"); break;
    case '\r': out->insert("\\r"); break;
    case '\t': out->insert("\\t"); break;
    default: break;
  }
}

std::string Octal(unsigned char c) {
  return {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
          static_cast<char>('0' + (c & 7))};
}

std::string Hex(unsigned char c, const char* hex) { return {'\\', 'x', hex[c >> 4], hex[c & 15]}; }

// The text-format escape of one byte as the writers of that format put it:
// the short escapes, octal for bytes outside blank..tilde.
std::string TextFormatByte(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return c < 0x20 || c >= 0x7F ? Octal(c) : std::string(1, static_cast<char>(c));
  }
}

// Text-format escapes of the bytes of one character: each byte alike, in
// octal, in hexadecimal or by the writers' own rule; the short escape of a
// byte that has one; a character beyond ASCII kept whole, as the writers that
// keep UTF-8 do.
void TextFormatForms(std::string_view bytes, std::set<std::string>* out) {
  std::string octal, lower, upper, canonical;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    octal += Octal(c);
    lower += Hex(c, kLowerHex);
    upper += Hex(c, kUpperHex);
    canonical += TextFormatByte(c);
  }
  out->insert({octal, lower, upper, canonical});
}

// The whole text JSON-escaped (the platform's own form and the plain one) and
// text-format escaped.
void EscapedAgain(const std::string& form, std::set<std::string>* out) {
  std::string json = protoutil::JsonString(form);
  out->insert(json.substr(1, json.size() - 2));
  std::string plain, text;
  for (char ch : form) {
    if (ch == '"' || ch == '\\') plain += '\\';
    plain += ch;
    text += TextFormatByte(static_cast<unsigned char>(ch));
  }
  out->insert(plain);
  out->insert(text);
}

// For each character of `secret` (a byte where it is not UTF-8), every text
// that may stand for it.
std::vector<std::vector<std::string>> SecretForms(const std::string& secret) {
  std::vector<std::vector<std::string>> units;
  for (size_t i = 0; i < secret.size();) {
    auto [r, n] = protoutil::DecodeRune(std::string_view(secret).substr(i));
    const bool valid = !(r == protoutil::kRuneError && n == 1);
    const std::string bytes = secret.substr(i, n);
    std::set<std::string> forms{bytes};
    JsonForms(r, valid, &forms);
    TextFormatForms(bytes, &forms);
    // Escaped once or twice more, in either way: a service quotes the
    // secret, puts the quote in a JSON text of its own, and the error record
    // is JSON again.
    for (int layer = 1; layer < kEscapeLayers; ++layer) {
      const std::set<std::string> so_far = forms;
      for (const std::string& f : so_far) EscapedAgain(f, &forms);
    }
    units.emplace_back(forms.begin(), forms.end());
    i += n;
  }
  return units;
}

// The end of the longest run of `units` that starts at `start`, or npos.
size_t MatchAt(const std::string& text, size_t start, const std::vector<std::vector<std::string>>& units) {
  std::vector<size_t> reach{start};
  std::vector<size_t> next;
  for (const auto& forms : units) {
    next.clear();
    for (size_t at : reach) {
      for (const std::string& f : forms) {
        if (text.compare(at, f.size(), f) == 0) next.push_back(at + f.size());
      }
    }
    if (next.empty()) return std::string::npos;
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    reach.swap(next);
  }
  return reach.back();
}

}  // namespace

std::string Mask(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  const std::vector<std::vector<std::string>> units = SecretForms(secret);
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t end = MatchAt(text, i, units);
    if (end == std::string::npos) {
      ++i;
      continue;
    }
    out.append(text, copied, i - copied);
    out += "***";
    copied = i = end;
  }
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

std::string Mask(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) text = Mask(std::move(text), s);
  return text;
}

std::string UrlPassword(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t begin = scheme == std::string::npos ? 0 : scheme + 3;
  // The credentials end at the last "@" of the authority; a password that
  // holds "/" is taken whole rather than cut.
  const size_t at = url.rfind('@');
  if (at == std::string::npos || at < begin) return "";
  const size_t colon = url.find(':', begin);
  if (colon == std::string::npos || colon > at) return "";
  return url.substr(colon + 1, at - colon - 1);
}

std::string PercentDecoded(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace dorvu::ctl
