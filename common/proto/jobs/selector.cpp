/*
 * Combines criteria results, matches text against lists, decodes packed sub-queries and words the
 * error of a cut-off selection. The functions share no state. A filter decodes a sub-query with
 * Unpack, gathers the criteria results as bools and reduces them to one answer with
 * reduceQueryBooleans.
 */
#include "common/proto/jobs/selector.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>


namespace jobs {

bool reduceQueryBooleans(const std::vector<bool>& results, service::OperationType operation) {
  if (operation == service::AND) {
    for (bool r : results) {
      if (!r) return false;
    }
    return true;
  }
  for (bool r : results) {
    if (r) return true;
  }
  return false;
}

bool contains(const std::vector<std::string>& list, std::string_view value, bool prefix, bool lower) {
  // Owns the bytes that value points at once lowered, so it must outlive the loop below.
  std::string lowered;
  if (lower) {
    lowered = ToLowerUnicode(value);
    value = lowered;
  }
  for (const std::string& raw : list) {
    std::string lowered_entry;
    std::string_view entry = raw;
    if (lower) {
      lowered_entry = ToLowerUnicode(raw);
      entry = lowered_entry;
    }
    if (prefix ? value.starts_with(entry) : value == entry) return true;
  }
  return false;
}

dorvu::Error Unpack(const google::protobuf::Any& sub, google::protobuf::Message* out) {
  const std::string want = out->GetDescriptor()->full_name();
  std::string type;
  // The type name, taken from the URL after its last slash, is compared first, so a wrong type and
  // undecodable bytes give different errors.
  if (!google::protobuf::Any::ParseAnyTypeUrl(sub.type_url(), &type) || type != want) {
    return dorvu::Error::New("sub-query of type \"" + sub.type_url() + "\" is not a " + want);
  }
  if (!sub.UnpackTo(out)) return dorvu::Error::New("cannot decode sub-query as " + want);
  return {};
}

dorvu::Error SelectionStopped(const dorvu::context::Context& ctx) {
  if (dorvu::Error e = ctx.Err()) return e;
  return dorvu::Error::New("selection stopped: its queue was closed");
}

std::string ToLowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // A negative c marks ill-formed bytes. U8_NEXT has already moved i past them, so the loop
    // still advances.
    if (c < 0) {
      out.append(text.substr(start, i - start));
      continue;
    }
    // Lowering can change the encoded length: İ takes two bytes, i takes one.
    const UChar32 lower = u_tolower(c);
    uint8_t buf[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, lower);
    out.append(reinterpret_cast<const char*>(buf), n);
  }
  return out;
}

}  // namespace jobs
