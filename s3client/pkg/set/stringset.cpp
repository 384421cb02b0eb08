/*
 * Carries out the set algebra and the text forms on a hash set, whose iteration order is
 * unspecified. Both text forms therefore go through ToSlice(), so that equal sets give equal text.
 * The algebra builds its result in a new set and leaves the operands alone. Reading JSON is the
 * one operation here that changes the set it is called on, and it does so only once the whole
 * input has been accepted.
 */
#include "s3client/pkg/set/stringset.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace dorvu::s3::set {
namespace {

// Signed, unsigned and floating-point numbers are separate types in the library; the default case
// joins them under one name.
std::string JsonTypeName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::null: return "null";
    default: return "number";
  }
}

}  // namespace

std::vector<std::string> StringSet::ToSlice() const {
  std::vector<std::string> out(items_.begin(), items_.end());
  std::sort(out.begin(), out.end());
  return out;
}

StringSet StringSet::FuncMatch(const std::function<bool(const std::string&, const std::string&)>& match_fn,
                               const std::string& match_string) const {
  StringSet out;
  for (const std::string& m : items_) {
    if (match_fn(m, match_string)) out.Add(m);
  }
  return out;
}

// The result can be smaller than the source, since members mapped to the same text become one.
StringSet StringSet::ApplyFunc(const std::function<std::string(const std::string&)>& apply_fn) const {
  StringSet out;
  for (const std::string& m : items_) out.Add(apply_fn(m));
  return out;
}

bool StringSet::Equals(const StringSet& other) const {
  // With equal sizes, containment in one direction is enough. Without this test {1,2} would equal
  // {1,2,3}.
  if (items_.size() != other.items_.size()) return false;
  return std::all_of(items_.begin(), items_.end(), [&](const std::string& m) { return other.Contains(m); });
}

StringSet StringSet::Intersection(const StringSet& other) const {
  StringSet out;
  for (const std::string& m : items_) {
    if (other.Contains(m)) out.Add(m);
  }
  return out;
}

StringSet StringSet::Difference(const StringSet& other) const {
  StringSet out;
  for (const std::string& m : items_) {
    if (!other.Contains(m)) out.Add(m);
  }
  return out;
}

StringSet StringSet::Union(const StringSet& other) const {
  StringSet out = *this;
  for (const std::string& m : other.items_) out.Add(m);
  return out;
}

std::string StringSet::MarshalJSON() const {
  // Starts as an array because a default json value is null, and an empty set would then be
  // written as "null".
  nlohmann::json j = nlohmann::json::array();
  for (std::string& m : ToSlice()) j.push_back(std::move(m));
  // Compact output without indentation. The replace handler puts U+FFFD in place of invalid UTF-8,
  // where the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Error StringSet::UnmarshalJSON(std::string_view data) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  if (j.is_discarded()) return Error::New("invalid JSON input for a string set");
  if (j.is_null()) {
    items_.clear();
    return Error();
  }
  // A null member decodes as the empty text, as a null does into any text.
  if (j.is_array() &&
      std::all_of(j.begin(), j.end(), [](const nlohmann::json& e) { return e.is_string() || e.is_null(); })) {
    // Collected apart from the current members, which are replaced and not added to; duplicates in
    // the array collapse here.
    StringSet fresh;
    for (const nlohmann::json& e : j) fresh.Add(e.is_null() ? std::string() : e.get<std::string>());
    *this = std::move(fresh);
    return Error();
  }
  if (j.is_string()) {
    StringSet fresh;
    fresh.Add(j.get<std::string>());
    *this = std::move(fresh);
    return Error();
  }
  // Reached with the set untouched; the input 42 gives "json: cannot unmarshal number into a
  // string".
  return Error::New("json: cannot unmarshal " + JsonTypeName(j) + " into a string");
}

std::string StringSet::String() const {
  std::string out = "[";
  bool first = true;
  for (const std::string& m : ToSlice()) {
    if (!first) out.push_back(' ');
    out += m;
    first = false;
  }
  out.push_back(']');
  return out;
}

}  // namespace dorvu::s3::set
