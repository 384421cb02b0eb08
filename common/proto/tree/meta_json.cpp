/*
 * Converts parsed JSON values to C++ scalars and generic values, and appends C++ values to a
 * string as JSON. The scalar decoders share one order: null returns success without touching the
 * destination, a wrong kind gives an error, and only then is the value assigned. Integers and
 * floating-point numbers go through common templates so that range and finiteness rules stay the
 * same for each width. The container templates in the header call these overloads for their
 * elements. Encoders append as they go, so after an error the output may hold a partial text that
 * the caller must discard.
 */
#include "common/proto/tree/meta_json.h"

#include <cmath>
#include <limits>

#include "common/protoutil/json_text.h"

namespace tree {
namespace {

using dorvu::Error;

// Signed and unsigned storage are handled apart, and the unsigned test comes first because
// is_number_integer is true for both. For int32_t, 2147483647 is stored, while 2147483648 fails
// the range check and falls through to the error with the destination unchanged. A number held as
// floating point, such as 3.0, matches neither branch and is refused too.
template <class I>
Error DecodeInteger(const JsonValue& v, I* out) {
  if (v.is_null()) return {};
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
      *out = static_cast<I>(u);
      return {};
    }
  } else if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    // The upper bound is compared as uint64_t because the maximum of uint64_t does not fit
    // int64_t. For that type the minimum is 0, so -1 is already refused by the first test.
    if (i >= static_cast<int64_t>(std::numeric_limits<I>::min()) &&
        (i < 0 || static_cast<uint64_t>(i) <= static_cast<uint64_t>(std::numeric_limits<I>::max()))) {
      *out = static_cast<I>(i);
      return {};
    }
  }
  if (v.is_number()) {
    // A number that is no whole number of the type says which number it was.
    return Error::New("json: cannot unmarshal number " + dorvu::protoutil::DumpJson(v) + " into Go value of type " +
                      GoTypeName<I>());
  }
  return UnmarshalTypeError(v, GoTypeName<I>());
}

// The width of F selects the formatter, so a float is written with the digits a float needs
// instead of the longer ones of its double value.
template <class F>
Error EncodeFloat(F v, std::string* out) {
  if (std::isnan(v)) return Error::New("json: unsupported value: NaN");
  if (std::isinf(v)) return Error::New(v > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  out->append(sizeof(F) == sizeof(float) ? dorvu::protoutil::JsonFloat(static_cast<float>(v))
                                         : dorvu::protoutil::JsonDouble(static_cast<double>(v)));
  return {};
}

// Walks arrays and objects itself so that a NaN or a binary value at any depth becomes an error.
// Object keys come out in the order of the container: sorted for nlohmann::json, insertion order
// for ordered_json.
template <class J>
Error EncodeGeneric(const J& v, std::string* out) {
  switch (v.type()) {
    case J::value_t::number_float:
      return EncodeFloat(v.template get<double>(), out);
    case J::value_t::binary:
      return Error::New("json: unsupported type: binary");
    case J::value_t::array: {
      out->push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out->push_back(',');
        first = false;
        if (Error err = EncodeGeneric(e, out)) return err;
      }
      out->push_back(']');
      return {};
    }
    case J::value_t::object: {
      out->push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out->push_back(',');
        first = false;
        dorvu::protoutil::AppendJsonString(out, it.key());
        out->push_back(':');
        if (Error err = EncodeGeneric(it.value(), out)) return err;
      }
      out->push_back('}');
      return {};
    }
    // Null, booleans, strings and integers have no nested values and no non-finite form, so they
    // go straight to the plain writer.
    default:
      dorvu::protoutil::AppendJson(out, v);
      return {};
  }
}

}  // namespace

Error UnmarshalTypeError(const JsonValue& v, const std::string& go_type) {
  return Error::New("json: cannot unmarshal " + std::string(dorvu::protoutil::JsonKindName(v)) +
                    " into Go value of type " + go_type);
}

Error DecodeJsonValue(const JsonValue& v, std::string* out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return UnmarshalTypeError(v, "string");
  *out = v.get<std::string>();
  return {};
}

Error DecodeJsonValue(const JsonValue& v, bool* out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return UnmarshalTypeError(v, "bool");
  *out = v.get<bool>();
  return {};
}

Error DecodeJsonValue(const JsonValue& v, int32_t* out) { return DecodeInteger(v, out); }
Error DecodeJsonValue(const JsonValue& v, int64_t* out) { return DecodeInteger(v, out); }
Error DecodeJsonValue(const JsonValue& v, uint64_t* out) { return DecodeInteger(v, out); }

// Whole numbers are accepted as well; those beyond 2^53 may be rounded.
Error DecodeJsonValue(const JsonValue& v, double* out) {
  if (v.is_null()) return {};
  if (!v.is_number()) return UnmarshalTypeError(v, "float64");
  *out = v.get<double>();
  return {};
}

// There is no early return for null here: the destination is replaced whatever the kind.
Error DecodeJsonValue(const JsonValue& v, nlohmann::json* out) {
  *out = dorvu::protoutil::GenericJson(v);
  return {};
}

Error EncodeJsonValue(std::string_view v, std::string* out) {
  dorvu::protoutil::AppendJsonString(out, v);
  return {};
}
Error EncodeJsonValue(bool v, std::string* out) {
  out->append(v ? "true" : "false");
  return {};
}
Error EncodeJsonValue(int32_t v, std::string* out) {
  out->append(std::to_string(v));
  return {};
}
Error EncodeJsonValue(int64_t v, std::string* out) {
  out->append(std::to_string(v));
  return {};
}
Error EncodeJsonValue(uint64_t v, std::string* out) {
  out->append(std::to_string(v));
  return {};
}
Error EncodeJsonValue(double v, std::string* out) { return EncodeFloat(v, out); }
Error EncodeJsonValue(float v, std::string* out) { return EncodeFloat(v, out); }
Error EncodeJsonValue(const nlohmann::json& v, std::string* out) { return EncodeGeneric(v, out); }
Error EncodeJsonValue(const nlohmann::ordered_json& v, std::string* out) { return EncodeGeneric(v, out); }

namespace internal {
// Lets the DecodeJson template in the header parse text without including the parser's own header.
dorvu::Result<JsonValue> ParseWhole(std::string_view text) { return dorvu::protoutil::ParseJson(text); }
}  // namespace internal

}  // namespace tree
