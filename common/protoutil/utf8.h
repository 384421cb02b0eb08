// UTF-8 decoding with the rules of Go's unicode/utf8: an invalid or truncated
// sequence, an overlong form, a surrogate or a value above U+10FFFF decodes as
// kRuneError with size 1, so callers replace bad input one byte at a time.
// ValidUtf8 tells whether a text holds no such sequence.
// Thread-safe (pure functions).
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace dorvu::protoutil {

inline constexpr char32_t kRuneError = 0xFFFD;

// The first rune of `s` and its size in bytes; (kRuneError, 0) for empty input.
inline std::pair<char32_t, size_t> DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  size_t n;
  char32_t r;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2;
    r = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3;
    r = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4;
    r = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() < n) return {kRuneError, 1};
  for (size_t i = 1; i < n; ++i) {
    unsigned char c = b(i);
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return {kRuneError, 1};
    r = (r << 6) | (c & 0x3F);
  }
  return {r, n};
}

// Whether all of `s` is valid UTF-8 (the text Protocol Buffers string fields
// must hold).
inline bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    auto [r, n] = DecodeRune(s);
    if (r == kRuneError && n == 1) {
      // U+FFFD itself is three bytes long; size 1 means a bad byte.
      return false;
    }
    s.remove_prefix(n);
  }
  return true;
}

}  // namespace dorvu::protoutil
