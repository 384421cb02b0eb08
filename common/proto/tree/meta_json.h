// Typed reading and writing of node metadata values, which are JSON texts,
// with the rules of the platform's peers (Go's encoding/json):
//
// Decoding writes into the destination in place. null leaves a text, number or
// flag unchanged and empties a list or a map. A value of the wrong JSON type
// leaves a scalar destination unchanged and is an error; inside a list or a
// map the decoding carries on past it, the offending element gets its zero
// value, and the first such error is reported at the end. Map entries that the
// JSON does not name keep their values. Integers must be whole numbers that fit
// the destination. A generic destination (nlohmann::json) receives every
// number as a double and objects with sorted keys.
//
// Encoding writes compact JSON: texts with the escapes of protoutil (<, >, &
// as \u003c, \u003e, \u0026, invalid UTF-8 replaced), numbers in their
// shortest form, map keys sorted. A non-finite floating-point number has no
// JSON form: "json: unsupported value: NaN" (or +Inf, -Inf).
//
// Pure functions: thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace tree {

using JsonValue = nlohmann::ordered_json;

// --- decoding ---------------------------------------------------------------

dorvu::Error DecodeJsonValue(const JsonValue& v, std::string* out);
dorvu::Error DecodeJsonValue(const JsonValue& v, bool* out);
dorvu::Error DecodeJsonValue(const JsonValue& v, int32_t* out);
dorvu::Error DecodeJsonValue(const JsonValue& v, int64_t* out);
dorvu::Error DecodeJsonValue(const JsonValue& v, uint64_t* out);
dorvu::Error DecodeJsonValue(const JsonValue& v, double* out);
// Generic value: replaced by the decoded value.
dorvu::Error DecodeJsonValue(const JsonValue& v, nlohmann::json* out);

// The Go name of a destination type in error texts ("string", "int64",
// "map[string]int64", "[]string", "interface {}").
template <class T>
std::string GoTypeName();

// The error of a JSON value that does not fit a destination of type `go_type`.
dorvu::Error UnmarshalTypeError(const JsonValue& v, const std::string& go_type);

template <class T>
dorvu::Error DecodeJsonValue(const JsonValue& v, std::vector<T>* out) {
  if (v.is_null()) {
    out->clear();
    return {};
  }
  if (!v.is_array()) return UnmarshalTypeError(v, GoTypeName<std::vector<T>>());
  dorvu::Error first;
  out->clear();
  out->reserve(v.size());
  for (const auto& e : v) {
    T item{};
    if (dorvu::Error err = DecodeJsonValue(e, &item); err && first.ok()) first = err;
    out->push_back(std::move(item));
  }
  return first;
}

template <class T>
dorvu::Error DecodeJsonValue(const JsonValue& v, std::map<std::string, T>* out) {
  if (v.is_null()) {
    out->clear();
    return {};
  }
  if (!v.is_object()) return UnmarshalTypeError(v, GoTypeName<std::map<std::string, T>>());
  dorvu::Error first;
  for (auto it = v.begin(); it != v.end(); ++it) {
    T item{};
    if (dorvu::Error err = DecodeJsonValue(it.value(), &item); err && first.ok()) first = err;
    (*out)[it.key()] = std::move(item);
  }
  return first;
}

// Parses `text` (the whole text must be valid JSON; nothing is decoded
// otherwise) and decodes it into `out`.
template <class T>
dorvu::Error DecodeJson(std::string_view text, T* out);

// --- encoding ---------------------------------------------------------------

dorvu::Error EncodeJsonValue(std::string_view v, std::string* out);
inline dorvu::Error EncodeJsonValue(const std::string& v, std::string* out) {
  return EncodeJsonValue(std::string_view(v), out);
}
inline dorvu::Error EncodeJsonValue(const char* v, std::string* out) { return EncodeJsonValue(std::string_view(v), out); }
dorvu::Error EncodeJsonValue(bool v, std::string* out);
dorvu::Error EncodeJsonValue(int32_t v, std::string* out);
dorvu::Error EncodeJsonValue(int64_t v, std::string* out);
dorvu::Error EncodeJsonValue(uint64_t v, std::string* out);
dorvu::Error EncodeJsonValue(double v, std::string* out);
dorvu::Error EncodeJsonValue(float v, std::string* out);
dorvu::Error EncodeJsonValue(const nlohmann::json& v, std::string* out);
dorvu::Error EncodeJsonValue(const nlohmann::ordered_json& v, std::string* out);

template <class T>
dorvu::Error EncodeJsonValue(const std::vector<T>& v, std::string* out) {
  out->push_back('[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out->push_back(',');
    if (dorvu::Error err = EncodeJsonValue(v[i], out)) return err;
  }
  out->push_back(']');
  return {};
}

template <class T>
dorvu::Error EncodeJsonValue(const std::map<std::string, T>& v, std::string* out) {
  out->push_back('{');
  bool first = true;
  for (const auto& [key, value] : v) {
    if (!first) out->push_back(',');
    first = false;
    if (dorvu::Error err = EncodeJsonValue(std::string_view(key), out)) return err;
    out->push_back(':');
    if (dorvu::Error err = EncodeJsonValue(value, out)) return err;
  }
  out->push_back('}');
  return {};
}

// --- implementation of the templates ----------------------------------------

namespace internal {
// Go type names, chosen by overload on a typed null pointer.
inline std::string GoName(const std::string*) { return "string"; }
inline std::string GoName(const bool*) { return "bool"; }
inline std::string GoName(const int32_t*) { return "int32"; }
inline std::string GoName(const int64_t*) { return "int64"; }
inline std::string GoName(const uint64_t*) { return "uint64"; }
inline std::string GoName(const double*) { return "float64"; }
inline std::string GoName(const nlohmann::json*) { return "interface {}"; }
template <class T>
std::string GoName(const std::vector<T>*) {
  return "[]" + GoName(static_cast<const T*>(nullptr));
}
template <class T>
std::string GoName(const std::map<std::string, T>*) {
  return "map[string]" + GoName(static_cast<const T*>(nullptr));
}

dorvu::Result<JsonValue> ParseWhole(std::string_view text);
}  // namespace internal

template <class T>
std::string GoTypeName() {
  return internal::GoName(static_cast<const T*>(nullptr));
}

template <class T>
dorvu::Error DecodeJson(std::string_view text, T* out) {
  auto parsed = internal::ParseWhole(text);
  if (!parsed.ok()) return parsed.error();
  return DecodeJsonValue(*parsed, out);
}

}  // namespace tree
