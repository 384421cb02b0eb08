// JSON text helpers that write and read JSON the way the platform's peers do
// (Go's encoding/json): strings escape <, > and & as \u003c, \u003e, \u0026,
// U+2028/U+2029 as \u2028/\u2029 and invalid UTF-8 as \ufffd; numbers take
// their shortest form; object members keep the order of the value (ordered_json)
// or are sorted (json). Reading checks the whole text before anything is
// decoded, refuses nesting deeper than a limit, and `JsonFieldReader` matches
// member names exactly, else ignoring case, carrying on past a member of the
// wrong type and reporting the first such error.
//
// Free functions are thread-safe; a JsonFieldReader is used by one thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace dorvu::protoutil {

// Appends `s` as a quoted JSON string (escapes described above).
void AppendJsonString(std::string* out, std::string_view s);
std::string JsonString(std::string_view s);

// Shortest text of a finite number, in Go's encoding/json form: plain decimals
// for 1e-6 <= |v| < 1e21, else exponent form without a leading zero in the
// exponent ("1e-7", "1e+21"). Non-finite values give "null".
std::string JsonDouble(double v);
std::string JsonFloat(float v);

// Shortest plain-decimal text ("0.000001", "1000000000000000000000"); the
// number form of the structured logger. Non-finite values give "NaN", "+Inf",
// "-Inf" (without quotes; the caller quotes them).
std::string PlainDouble(double v);
std::string PlainFloat(float v);

// Writes a generic value compactly with the string and number rules above.
// `json` objects come out with sorted keys, `ordered_json` in their order.
void AppendJson(std::string* out, const nlohmann::json& v);
void AppendJson(std::string* out, const nlohmann::ordered_json& v);
std::string DumpJson(const nlohmann::json& v);
std::string DumpJson(const nlohmann::ordered_json& v);

// The kind of a value as Go's decode errors name it: "string", "bool",
// "number", "array", "object" or "null".
std::string_view JsonKindName(const nlohmann::ordered_json& v);

// The generic value form of the platform's peers: every number a
// double-precision value, objects with sorted members.
nlohmann::json GenericJson(const nlohmann::ordered_json& v);

// Deepest nesting of arrays and objects accepted when reading.
inline constexpr int kMaxJsonDepth = 1000;

// Parses a whole JSON text. Invalid text, or nesting deeper than max_depth,
// gives an error and no value.
Result<nlohmann::ordered_json> ParseJson(std::string_view text, int max_depth = kMaxJsonDepth);

// Reads the members of one JSON object into typed fields the way Go decodes a
// struct: a member goes to the field of exactly its name, else to the first
// field (in the list given) whose name matches ignoring ASCII case; when
// several members go to one field the last one wins; members matching no field
// are ignored. A member of the wrong JSON type leaves the field unchanged and
// is remembered: FirstError() gives the first such error (in member order) as
// "json: cannot unmarshal <what> into Go struct field <Type>.<Field> of type <type>".
// null leaves a field unchanged without error.
class JsonFieldReader {
 public:
  // `object` must outlive the reader. A value that is not an object has no members.
  JsonFieldReader(const nlohmann::ordered_json& object, std::string type_name,
                  std::initializer_list<std::string_view> fields);

  // The value of the member that goes to `field`, or nullptr.
  const nlohmann::ordered_json* Find(std::string_view field) const;

  // Typed reads; each returns false (and notes the error) when the member has
  // the wrong type, true otherwise (also when the member is absent).
  bool Text(std::string_view field, std::string* out);
  bool Bool(std::string_view field, bool* out);
  bool Int64(std::string_view field, int64_t* out);
  bool Int32(std::string_view field, int32_t* out);
  bool Uint64(std::string_view field, uint64_t* out);
  bool Double(std::string_view field, double* out);

  // Records a type error for `field` (for callers that check a type themselves).
  void NoteTypeError(std::string_view field, const nlohmann::ordered_json& value, std::string_view go_type);

  const Error& FirstError() const { return first_error_; }

 private:
  // For each member (in order), the field it goes to or -1.
  std::vector<const nlohmann::ordered_json*> values_;
  std::vector<int> targets_;
  std::vector<std::string> fields_;
  std::string type_name_;
  Error first_error_;
  size_t first_error_member_ = SIZE_MAX;
  int MemberIndex(std::string_view field) const;
};

// Case-insensitive ASCII comparison.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// The member named exactly `name`, else the first whose name matches it
// ignoring ASCII case; nullptr when there is none or `obj` is not an object.
// For `json` and `ordered_json` alike.
template <class Json>
const Json* FindMember(const Json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  if (auto it = obj.find(std::string(name)); it != obj.end()) return &*it;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (EqualFoldAscii(it.key(), name)) return &it.value();
  }
  return nullptr;
}

}  // namespace dorvu::protoutil
