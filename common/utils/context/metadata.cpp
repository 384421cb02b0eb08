/*
 * Carries the acting user and the request metadata from a context into HTTP headers, letting
 * through only names and values that HTTP allows. WithUserNameMetadata stores the user twice, as a
 * metadata pair and as a plain context value; VessaMetaFromContext reads both, and
 * AppendDorvuMetaFromContext writes its result under canonical names.
 */
#include "common/utils/context/metadata.h"

#include <strings.h>

namespace dorvu::context {
namespace {

// Bytes from 0x80 up match no range, so a name with non-ASCII letters is refused.
bool TokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ValidHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!TokenChar(c)) return false;
  }
  return true;
}

bool ValidHeaderValue(const std::string& value) {
  // The byte is read as unsigned: as a negative signed char, a UTF-8 byte would compare below the
  // space and be refused.
  for (unsigned char c : value) {
    bool ctl = c < ' ' || c == 0x7f;
    if (ctl && c != '\t') return false;
  }
  return true;
}

std::string CanonicalHeaderKey(const std::string& name) {
  if (!ValidHeaderName(name)) return name;
  std::string out = name;
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A dash makes the next letter upper case, so "CONTENT-TYPE" keeps its C and its second T and
    // has the other letters lowered.
    upper = c == '-';
  }
  return out;
}

Context WithUserNameMetadata(const Context& ctx, const std::string& user) {
  Metadata md;
  if (const Metadata* old = ctx.GetMetadata()) md = *old;
  md[kUserHeader] = user;
  return ctx.WithMetadata(std::move(md)).WithValue(TextKey(kUserHeader), user);
}

Context WithMetadata(const Context& ctx, Metadata md) { return ctx.WithMetadata(std::move(md)); }

std::pair<std::map<std::string, std::string>, bool> VessaMetaFromContext(const Context& ctx) {
  std::map<std::string, std::string> out;
  if (const Metadata* md = ctx.GetMetadata()) {
    for (const auto& [k, v] : *md) {
      if (ValidHeaderName(k) && ValidHeaderValue(v)) out[k] = v;
    }
  }
  if (const auto* user = ctx.Value<std::string>(TextKey(kUserHeader))) out[kUserHeader] = *user;
  bool ok = !out.empty();
  return {std::move(out), ok};
}

void AppendDorvuMetaFromContext(const Context& ctx, HeaderTable* headers) {
  auto [pairs, ok] = VessaMetaFromContext(ctx);
  if (!ok) return;
  for (const auto& [k, v] : pairs) {
    // Header names ignore case: without this test "AUTHORIZATION" would become "Authorization" and
    // replace the caller's own entry.
    if (strcasecmp(k.c_str(), "authorization") == 0) continue;
    // Tested again because the acting user joins the map without a value check; a user text with a
    // line break sets no header.
    if (!ValidHeaderName(k) || !ValidHeaderValue(v)) continue;
    (*headers)[CanonicalHeaderKey(k)] = {v};
  }
}

}  // namespace dorvu::context
