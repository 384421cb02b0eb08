/*
 * Writes JSON text with fixed escaping and number forms, parses it under a depth limit, and reads
 * typed members out of parsed objects. AppendGeneric is the one recursive writer behind AppendJson
 * and DumpJson; it hands texts and keys to AppendJsonString and floating-point numbers to
 * GoJsonNumber. JsonFieldReader matches members to its field list once, in the constructor, and
 * its typed getters look values up in that result. It keeps pointers into the object, which must
 * therefore outlive it unchanged.
 */
#include "common/protoutil/json_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/protoutil/utf8.h"

namespace dorvu::protoutil {

namespace {

constexpr char kHex[] = "0123456789abcdef";

template <class F>
std::string ToChars(F v, std::chars_format fmt) {
  // Large enough for fixed form at any exponent: the greatest double has 309 digits, and the
  // smallest takes 326 characters, "0." and 324 decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  return std::string(buf, r.ptr);
}

template <class F>
std::string GoJsonNumber(F v) {
  // JSON has no form for infinities or NaN.
  if (!std::isfinite(v)) return "null";
  F a = std::fabs(v);
  // Zero is excluded because it would pass the lower test and come out in exponent form. The
  // bounds are converted to F so that 1e-6f equals its bound and is written 0.000001; as a double
  // it lies slightly below 1e-6.
  bool exp = a != 0 && (a < F(1e-6) || a >= F(1e21));
  if (!exp) return ToChars(v, std::chars_format::fixed);
  std::string s = ToChars(v, std::chars_format::scientific);
  // Go writes "e-7" where C writes "e-07".
  size_t n = s.size();
  // Turns 1e-07 into 1e-7. 1e-10 has no zero to drop, and positive exponents start at 21, so they
  // need no such step.
  if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  return s;
}

// Fixed form at any size, so 1e21 is written with all 22 digits. NaN and the infinities get names
// that are not valid JSON, unlike in GoJsonNumber.
template <class F>
std::string PlainNumber(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return ToChars(v, std::chars_format::fixed);
}

// J is either of the two nlohmann types. They share one value_t enumeration, so the same case
// labels serve both.
template <class J>
void AppendGeneric(std::string* out, const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out->append("null");
      return;
    case nlohmann::json::value_t::boolean:
      out->append(v.template get<bool>() ? "true" : "false");
      return;
    case nlohmann::json::value_t::number_integer:
      out->append(std::to_string(v.template get<int64_t>()));
      return;
    // Kept apart from the signed case so that values above the int64 maximum print correctly.
    case nlohmann::json::value_t::number_unsigned:
      out->append(std::to_string(v.template get<uint64_t>()));
      return;
    case nlohmann::json::value_t::number_float:
      out->append(GoJsonNumber(v.template get<double>()));
      return;
    case nlohmann::json::value_t::string:
      AppendJsonString(out, v.template get_ref<const std::string&>());
      return;
    // Binary values have no JSON counterpart and are written as null.
    case nlohmann::json::value_t::binary:
      out->append("null");
      return;
    case nlohmann::json::value_t::array: {
      out->push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out->push_back(',');
        first = false;
        AppendGeneric(out, e);
      }
      out->push_back(']');
      return;
    }
    case nlohmann::json::value_t::object: {
      out->push_back('{');
      bool first = true;
      // Members follow the container's own order: sorted by key for json, insertion order for
      // ordered_json.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out->push_back(',');
        first = false;
        AppendJsonString(out, it.key());
        out->push_back(':');
        AppendGeneric(out, it.value());
      }
      out->push_back('}');
      return;
    }
  }
}

}  // namespace

// Appends `s` as a quoted JSON text. ASCII is handled byte by byte, anything else one UTF-8
// sequence at a time, so valid characters are copied whole.
void AppendJsonString(std::string* out, std::string_view s) {
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out->append("\\\"");
          break;
        case '\\':
          out->append("\\\\");
          break;
        case '\b':
          out->append("\\b");
          break;
        case '\f':
          out->append("\\f");
          break;
        case '\n':
          out->append("\\n");
          break;
        case '\r':
          out->append("\\r");
          break;
        case '\t':
          out->append("\\t");
          break;
        case '<':
        case '>':
        case '&':
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 0xF]);
          break;
        default:
          if (c < 0x20) {
            out->append("\\u00");
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 0xF]);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    auto [rune, size] = DecodeRune(s.substr(i));
    // The size tells a malformed byte from a genuine U+FFFD in the input, which is three bytes
    // long and gets copied as it stands. Only the one bad byte is consumed, and decoding resumes
    // right after it.
    if (rune == kRuneError && size == 1) {
      out->append("\\ufffd");
    } else if (rune == 0x2028 || rune == 0x2029) {
      out->append(rune == 0x2028 ? "\\u2028" : "\\u2029");
    } else {
      out->append(s.substr(i, size));
    }
    i += size;
  }
  out->push_back('"');
}

std::string JsonString(std::string_view s) {
  std::string out;
  AppendJsonString(&out, s);
  return out;
}

std::string JsonDouble(double v) { return GoJsonNumber(v); }
// Staying in float keeps the digits short: 0.1f gives 0.1, while as a double it would give
// 0.10000000149011612.
std::string JsonFloat(float v) { return GoJsonNumber(v); }
std::string PlainDouble(double v) { return PlainNumber(v); }
std::string PlainFloat(float v) { return PlainNumber(v); }

void AppendJson(std::string* out, const nlohmann::json& v) { AppendGeneric(out, v); }
void AppendJson(std::string* out, const nlohmann::ordered_json& v) { AppendGeneric(out, v); }

std::string DumpJson(const nlohmann::json& v) {
  std::string out;
  AppendGeneric(&out, v);
  return out;
}

std::string DumpJson(const nlohmann::ordered_json& v) {
  std::string out;
  AppendGeneric(&out, v);
  return out;
}

// Supplies the kind names for type errors. Whatever has no case of its own, such as a binary
// value, is called "null".
std::string_view JsonKindName(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "number";
    default:
      return "null";
  }
}

// Copies a value into the plain json type with every number turned into a double. Integers beyond
// 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. Object members end up sorted by
// key.
nlohmann::json GenericJson(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return nlohmann::json(v.get<double>());
    case nlohmann::json::value_t::array: {
      // Starting from an explicit array keeps an empty list as [] and not null; the object case
      // does the same for {}.
      nlohmann::json out = nlohmann::json::array();
      for (const auto& e : v) out.push_back(GenericJson(e));
      return out;
    }
    case nlohmann::json::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = GenericJson(it.value());
      return out;
    }
    case nlohmann::json::value_t::string:
      return nlohmann::json(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
      return nlohmann::json(v.get<bool>());
    default:
      return nullptr;
  }
}

Result<nlohmann::ordered_json> ParseJson(std::string_view text, int max_depth) {
  // Depth is checked on the raw text first, so a hostile nesting never reaches
  // the parser or the recursive writers.
  int depth = 0;
  // Brackets inside a text are data and must not count towards the depth.
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" doesn't end the text.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With max_depth 2, [[1]] passes and a third opening bracket fails.
      if (++depth > max_depth) return Error::New("json: exceeded max depth");
    } else if (c == ']' || c == '}') {
      // A stray closer can take the depth below zero; the parser stops with an error at that same
      // closer.
      --depth;
    }
  }
  // Invalid UTF-8 inside texts reads as U+FFFD, as the peers' decoder does.
  // Outside texts any such byte is a syntax error before and after.
  std::string clean;
  // Until the first bad byte nothing is copied, so valid input is parsed straight from `text`. At
  // that byte, the part before it is copied over and every later piece is appended.
  bool replaced = false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (replaced) clean.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    auto [rune, size] = DecodeRune(text.substr(i));
    if (rune == kRuneError && size == 1) {
      if (!replaced) clean.assign(text.substr(0, i));
      replaced = true;
      clean.append("\xef\xbf\xbd");
    } else if (replaced) {
      clean.append(text.substr(i, size));
    }
    i += size;
  }
  std::string_view input = replaced ? std::string_view(clean) : text;
  // The final false turns exceptions off, so a syntax error comes back as a discarded value, which
  // the next line turns into an Error.
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(input.begin(), input.end(), nullptr, false);
  if (v.is_discarded()) return Error::New("invalid character in JSON text");
  return v;
}

// Folds only A to Z. All other bytes, including those of UTF-8 sequences, must match exactly.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

JsonFieldReader::JsonFieldReader(const nlohmann::ordered_json& object, std::string type_name,
                                 std::initializer_list<std::string_view> fields)
    : type_name_(std::move(type_name)) {
  for (auto f : fields) fields_.emplace_back(f);
  // Anything but an object leaves the reader without members, so lookups find nothing and the
  // getters report success.
  if (!object.is_object()) return;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    int target = -1;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == key) {
        target = static_cast<int>(i);
        break;
      }
    }
    // Case is ignored only when no field matches exactly. With fields "id" and "ID", the key "ID"
    // goes to the second, while "Id" goes to "id", the first listed.
    if (target < 0) {
      for (size_t i = 0; i < fields_.size(); ++i) {
        if (EqualFoldAscii(fields_[i], key)) {
          target = static_cast<int>(i);
          break;
        }
      }
    }
    // Unmatched members are stored too, with target -1, so that an index into these lists is also
    // the member's position in the object.
    values_.push_back(&it.value());
    targets_.push_back(target);
  }
}

// Gives the position of the last member matched to `field`, so for {"name":1,"NAME":2} the second
// one wins. The result is -1 both when the member is absent and when the field wasn't listed in
// the constructor.
int JsonFieldReader::MemberIndex(std::string_view field) const {
  int want = -1;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] == field) want = static_cast<int>(i);
  }
  if (want < 0) return -1;
  int found = -1;
  for (size_t m = 0; m < targets_.size(); ++m) {
    if (targets_[m] == want) found = static_cast<int>(m);
  }
  return found;
}

const nlohmann::ordered_json* JsonFieldReader::Find(std::string_view field) const {
  int m = MemberIndex(field);
  return m < 0 ? nullptr : values_[m];
}

// Keeps the error of the member that stands earliest in the object, whatever order the getters are
// called in. For a type T the text reads like "json: cannot unmarshal number 1.5 into Go struct
// field T.count of type int64".
void JsonFieldReader::NoteTypeError(std::string_view field, const nlohmann::ordered_json& value,
                                    std::string_view go_type) {
  int m = MemberIndex(field);
  // A field without a member ranks behind all real positions, so any real member's error replaces
  // it.
  size_t index = m < 0 ? SIZE_MAX - 1 : static_cast<size_t>(m);
  if (first_error_ && index >= first_error_member_) return;
  std::string what(JsonKindName(value));
  if (value.is_number()) what += " " + DumpJson(value);
  first_error_ = Error::New("json: cannot unmarshal " + what + " into Go struct field " + type_name_ + "." +
                            std::string(field) + " of type " + std::string(go_type));
  first_error_member_ = index;
}

// The getters share one contract: an absent or null member returns true and leaves `*out` as it
// was, so callers can preset a default. False means a mismatch was passed to NoteTypeError, again
// with `*out` untouched.
bool JsonFieldReader::Text(std::string_view field, std::string* out) {
  const auto* v = Find(field);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) {
    NoteTypeError(field, *v, "string");
    return false;
  }
  *out = v->get<std::string>();
  return true;
}

bool JsonFieldReader::Bool(std::string_view field, bool* out) {
  const auto* v = Find(field);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_boolean()) {
    NoteTypeError(field, *v, "bool");
    return false;
  }
  *out = v->get<bool>();
  return true;
}

bool JsonFieldReader::Int64(std::string_view field, int64_t* out) {
  const auto* v = Find(field);
  if (v == nullptr || v->is_null()) return true;
  // is_number_integer holds for unsigned values too, and the parser stores non-negative integers
  // as unsigned. So -5 is taken here and 5 by the next test. 2^63 and 1.0 reach the error.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    *out = v->get<int64_t>();
    return true;
  }
  if (v->is_number_unsigned() && v->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    *out = static_cast<int64_t>(v->get<uint64_t>());
    return true;
  }
  NoteTypeError(field, *v, "int64");
  return false;
}

bool JsonFieldReader::Int32(std::string_view field, int32_t* out) {
  const auto* v = Find(field);
  if (v == nullptr || v->is_null()) return true;
  if (v->is_number_integer()) {
    // Unsigned values are compared as unsigned, because 2^64 - 1 read as int64 would be -1 and
    // seem to fit.
    bool fits = v->is_number_unsigned() ? v->get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                        : (v->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                           v->get<int64_t>() <= std::numeric_limits<int32_t>::max());
    if (fits) {
      *out = static_cast<int32_t>(v->get<int64_t>());
      return true;
    }
  }
  NoteTypeError(field, *v, "int32");
  return false;
}

bool JsonFieldReader::Uint64(std::string_view field, uint64_t* out) {
  const auto* v = Find(field);
  if (v == nullptr || v->is_null()) return true;
  // Accepts signed storage as well, provided the value isn't negative.
  if (v->is_number_unsigned() || (v->is_number_integer() && v->get<int64_t>() >= 0)) {
    *out = v->get<uint64_t>();
    return true;
  }
  NoteTypeError(field, *v, "uint64");
  return false;
}

bool JsonFieldReader::Double(std::string_view field, double* out) {
  const auto* v = Find(field);
  if (v == nullptr || v->is_null()) return true;
  // Integers are accepted too and converted, so 3 reads as 3.0.
  if (!v->is_number()) {
    NoteTypeError(field, *v, "float64");
    return false;
  }
  *out = v->get<double>();
  return true;
}

}  // namespace dorvu::protoutil
