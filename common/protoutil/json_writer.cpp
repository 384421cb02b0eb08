/*
 * Converts protobuf messages to JSON and back by walking their fields through reflection.
 * ProtoWriter and ProtoReader handle the protobuf JSON mapping: for each message they ask the hook
 * registry first, then treat the google.protobuf types, then fall back to an object of fields,
 * recursing into submessages. The Plain functions write a second form with proto field names,
 * numbers for enums and 64-bit integers, and no secret fields; it is never read back here. The
 * registry is shared between threads under a lock, and a hook affects only lookups made after its
 * registration.
 */
#include "common/protoutil/json_writer.h"

#include <ctime>
#include <map>
#include <memory>
#include <shared_mutex>

#include <fmt/format.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>

#include "common/protoutil/base64.h"
#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_text.h"
#include "common/protoutil/reflect_util.h"

namespace dorvu::protoutil {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using nlohmann::ordered_json;

// Either half may be empty. Callers test the one they need before calling it, so a type can have a
// custom form in one direction and use the general code in the other.
struct Hooks {
  JsonWriteHook write;
  JsonReadHook read;
};

// Lookups hold `mu` shared and RegisterJsonHooks holds it exclusively. The keys are full message
// names as Descriptor::full_name() gives them.
struct HookRegistry {
  std::shared_mutex mu;
  std::map<std::string, Hooks, std::less<>> hooks;
};

// Built on first use, so registrations made during static initialization work in whatever order
// the translation units start. Leaving it allocated keeps the hooks usable while other static
// objects are destroyed.
HookRegistry& Registry() {
  static HookRegistry* r = new HookRegistry();  // never destroyed
  return *r;
}

// Copies the pair out, so the lock is released before a hook runs. A hook may therefore convert
// nested messages or register other hooks without deadlock. `out` is untouched when the name is
// not found.
bool FindHooks(const std::string& name, Hooks* out) {
  HookRegistry& r = Registry();
  std::shared_lock lock(r.mu);
  auto it = r.hooks.find(name);
  if (it == r.hooks.end()) return false;
  *out = it->second;
  return true;
}

// The final point is part of the prefix, so a package that merely starts with the same letters
// does not match.
constexpr std::string_view kWkt = "google.protobuf.";

// Each of these types has a single field called `value` and is written as that bare value. Special
// relies on this when it looks the field up by name.
bool IsWrapper(const std::string& n) {
  return n == "google.protobuf.DoubleValue" || n == "google.protobuf.FloatValue" ||
         n == "google.protobuf.Int64Value" || n == "google.protobuf.UInt64Value" ||
         n == "google.protobuf.Int32Value" || n == "google.protobuf.UInt32Value" ||
         n == "google.protobuf.BoolValue" || n == "google.protobuf.StringValue" ||
         n == "google.protobuf.BytesValue";
}

// Instantiates the registered message type named at the end of an Any's type URL.
std::unique_ptr<Message> NewMessageForTypeUrl(const std::string& url) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as the
  // name. "example.com/pkg.T" gives "pkg.T".
  std::string name = url.substr(url.rfind('/') + 1);
  const Descriptor* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
  if (d == nullptr) return nullptr;
  // The prototype is a constant instance owned by the factory; New() makes a separate one that the
  // caller owns and may change.
  const Message* proto = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
  if (proto == nullptr) return nullptr;
  return std::unique_ptr<Message>(proto->New());
}

// Keeps 0, 3, 6 or 9 fractional digits, as few as the value needs.
std::string TrimFraction(std::string x) {
  // Expects a text ending in a point and nine digits. ".500000000" loses two groups and becomes
  // ".500", while ".000001000" loses one and becomes ".000001". Two rounds are the limit because a
  // third would leave a bare point behind.
  for (int i = 0; i < 2; ++i) {
    if (x.size() >= 3 && x.compare(x.size() - 3, 3, "000") == 0) x.resize(x.size() - 3);
  }
  // A zero fraction is down to ".000" by now and goes together with its point, so 5 seconds end as
  // "5".
  if (x.size() >= 4 && x.compare(x.size() - 4, 4, ".000") == 0) x.resize(x.size() - 4);
  return x;
}

// The protobuf mapping writes 64-bit integers as texts, enum values by name
// and non-finite numbers as texts; the reflected form writes them all as
// numbers (non-finite ones as null).
enum class Mode { kProto, kPlain };

// The type of `v` selects the formatter at compile time. A float must not be widened to double
// first, or 0.1f would come out as 0.10000000149011612.
template <class F>
void AppendFloat(std::string* out, F v, Mode mode) {
  if (mode == Mode::kProto && std::isnan(v)) {
    out->append("\"NaN\"");
  } else if (mode == Mode::kProto && std::isinf(v)) {
    out->append(v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
  } else if constexpr (sizeof(F) == sizeof(float)) {
    out->append(JsonFloat(v));
  } else {
    out->append(JsonDouble(v));
  }
}

// A value of any field type but message.
void AppendScalar(std::string* out, const FieldValue& v, const FieldDescriptor* f, Mode mode) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      out->append(std::to_string(v.Int32()));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out->append(std::to_string(v.Uint32()));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64: {
      std::string digits = f->cpp_type() == FieldDescriptor::CPPTYPE_INT64 ? std::to_string(v.Int64())
                                                                            : std::to_string(v.Uint64());
      // Quoted because many JSON readers hold numbers as doubles, which are exact only up to 2^53;
      // 9007199254740993 would arrive as 9007199254740992.
      if (mode == Mode::kProto) {
        AppendJsonString(out, digits);
      } else {
        out->append(digits);
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE:
      AppendFloat(out, v.Double(), mode);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      AppendFloat(out, v.Float(), mode);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      out->append(v.Bool() ? "true" : "false");
      break;
    case FieldDescriptor::CPPTYPE_ENUM: {
      // In the plain form `ev` stays null on purpose, which leads to the number branch below. The
      // protobuf form gets there too when the number has no name in the enum, as an open enum
      // allows.
      const auto* ev = mode == Mode::kProto ? f->enum_type()->FindValueByNumber(v.Enum()) : nullptr;
      // Tested before the name, since this enum's one value would otherwise come out as its name
      // in quotes.
      if (mode == Mode::kProto && f->enum_type()->full_name() == "google.protobuf.NullValue") {
        out->append("null");
      } else if (ev != nullptr) {
        AppendJsonString(out, ev->name());
      } else {
        out->append(std::to_string(v.Enum()));
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING:
      // Bytes need Base64 because AppendJsonString replaces invalid UTF-8, which would destroy
      // binary data.
      AppendJsonString(out, f->type() == FieldDescriptor::TYPE_BYTES ? Base64Encode(v.String()) : v.String());
      break;
    // Value and PlainValue send messages elsewhere before calling this function, so the case only
    // completes the switch.
    case FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
}

// A map key as the text it is written as.
std::string MapKeyText(const google::protobuf::Message& entry, const FieldDescriptor* k) {
  // A map entry is a message with singular key and value fields; -1 is the index used throughout
  // for a field that is not repeated.
  FieldValue v(entry, k, -1);
  switch (k->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(v.Int32());
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(v.Int64());
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(v.Uint32());
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(v.Uint64());
    case FieldDescriptor::CPPTYPE_BOOL:
      return v.Bool() ? "true" : "false";
    default:
      return v.String();
  }
}

// ---------------------------------------------------------------------------
// The protobuf JSON mapping.

class ProtoWriter {
 public:
  Error Message(std::string* out, const google::protobuf::Message& m);

 private:
  Error Value(std::string* out, const google::protobuf::Message& m, const FieldDescriptor* f, int index);
  Error Special(std::string* out, const google::protobuf::Message& m, bool* handled);
  Error Any(std::string* out, const google::protobuf::Message& m);
  Error Fields(std::string* out, const google::protobuf::Message& m, bool* first);
  // A map field as an object keyed by the entries' key texts, in key order.
  Error Map(std::string* out, const google::protobuf::Message& m, const FieldDescriptor* f);
  // A repeated field as an array.
  Error List(std::string* out, const google::protobuf::Message& m, const FieldDescriptor* f);
};

// The order of the steps sets the precedence: a hook overrides even the built-in treatment of a
// google.protobuf type. On an error `out` may already hold part of the text, so callers must drop
// it, as ProtoJson and Any do.
Error ProtoWriter::Message(std::string* out, const google::protobuf::Message& m) {
  Hooks hooks;
  if (FindHooks(m.GetDescriptor()->full_name(), &hooks) && hooks.write) {
    Result<std::string> text = hooks.write(m);
    if (!text.ok()) return text.error();
    out->append(*text);
    return Error();
  }
  bool handled = false;
  // Stops both on an error and when Special has written the value. In the second case `e` is
  // empty, so returning it means success.
  if (Error e = Special(out, m, &handled); e || handled) return e;
  out->push_back('{');
  bool first = true;
  if (Error e = Fields(out, m, &first)) return e;
  out->push_back('}');
  return Error();
}

Error ProtoWriter::Fields(std::string* out, const google::protobuf::Message& m, bool* first) {
  const Reflection* r = m.GetReflection();
  for (const FieldDescriptor* f : DeclaredFields(m)) {
    // Empty lists and maps are left out entirely. The "[]" and "{}" that List and Map can produce
    // come from ListValue and Struct, which reach those methods without this test.
    bool present = f->is_repeated() ? r->FieldSize(m, f) > 0 : IsSet(m, f);
    if (!present) continue;
    if (!*first) out->push_back(',');
    *first = false;
    AppendJsonString(out, f->json_name());
    out->push_back(':');
    // is_map() has to be asked first, because a map field also counts as repeated and would come
    // out as an array of entries.
    Error e = f->is_map() ? Map(out, m, f) : f->is_repeated() ? List(out, m, f) : Value(out, m, f, -1);
    if (e) return e;
  }
  return Error();
}

Error ProtoWriter::Map(std::string* out, const google::protobuf::Message& m, const FieldDescriptor* f) {
  out->push_back('{');
  bool first = true;
  for (const google::protobuf::Message* entry : SortedMapEntries(m, f)) {
    if (!first) out->push_back(',');
    first = false;
    // JSON member names must be strings, so integer and bool keys are quoted too: key 7 becomes
    // "7" and true becomes "true".
    AppendJsonString(out, MapKeyText(*entry, f->message_type()->map_key()));
    out->push_back(':');
    if (Error e = Value(out, *entry, f->message_type()->map_value(), -1)) return e;
  }
  out->push_back('}');
  return Error();
}

Error ProtoWriter::List(std::string* out, const google::protobuf::Message& m, const FieldDescriptor* f) {
  out->push_back('[');
  int n = m.GetReflection()->FieldSize(m, f);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out->push_back(',');
    if (Error e = Value(out, m, f, i)) return e;
  }
  out->push_back(']');
  return Error();
}

Error ProtoWriter::Value(std::string* out, const google::protobuf::Message& m, const FieldDescriptor* f, int index) {
  // Going back through Message, not straight to Fields, gives nested messages their hooks and
  // special forms as well.
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) return Message(out, FieldValue(m, f, index).Message());
  AppendScalar(out, FieldValue(m, f, index), f, Mode::kProto);
  return Error();
}

// Writes the types whose JSON is not a plain object of their fields. `handled` tells the caller
// whether the value is finished; it is set before the type tests, and cleared again at the end for
// a google.protobuf type without a form of its own. Names outside that package return at once with
// it unchanged, so the caller must start it as false.
Error ProtoWriter::Special(std::string* out, const google::protobuf::Message& m, bool* handled) {
  const std::string& name = m.GetDescriptor()->full_name();
  if (name.compare(0, kWkt.size(), kWkt) != 0) return Error();
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  *handled = true;
  if (name == "google.protobuf.Any") return Any(out, m);
  if (name == "google.protobuf.Timestamp") {
    int64_t s = r->GetInt64(m, d->FindFieldByName("seconds"));
    int32_t ns = r->GetInt32(m, d->FindFieldByName("nanos"));
    // Checked before gmtime_r, so the year always fits the four digits of the format.
    if (s < -62135596800LL || s > 253402300799LL) return Error::New(fmt::format("timestamp: seconds:{} before 0001-01-01 or after 9999-12-31", s));
    if (ns < 0 || ns >= 1000000000) return Error::New(fmt::format("timestamp: nanos:{} out of range", ns));
    time_t t = static_cast<time_t>(s);
    struct tm tm {};
    gmtime_r(&t, &tm);
    // Nanoseconds are padded to nine digits because they are a fraction: 5 must read .000000005,
    // not .5. TrimFraction then shortens the result, so 1 second and 500000000 nanoseconds give
    // "1970-01-01T00:00:01.500Z".
    std::string x = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec, ns);
    out->append("\"" + TrimFraction(x) + "Z\"");
    return Error();
  }
  if (name == "google.protobuf.Duration") {
    int64_t s = r->GetInt64(m, d->FindFieldByName("seconds"));
    int32_t ns = r->GetInt32(m, d->FindFieldByName("nanos"));
    if (s < -315576000000LL || s > 315576000000LL) return Error::New("duration: seconds out of range");
    if (ns <= -1000000000 || ns >= 1000000000) return Error::New("duration: nanos out of range");
    // Zero goes with either sign, so -0.5 seconds is valid as seconds 0 and nanos -500000000.
    if ((s > 0 && ns < 0) || (s < 0 && ns > 0)) return Error::New("duration: signs of seconds and nanos do not match");
    std::string sign;
    // The sign is taken out once and both parts made positive. Seconds 0 cannot carry a minus, so
    // printing the parts as they are would give "0.-500000000"; this way the text is "-0.500s".
    // The range checks above keep both negations from overflowing.
    if (s < 0 || ns < 0) {
      sign = "-";
      s = -s;
      ns = -ns;
    }
    out->append("\"" + TrimFraction(fmt::format("{}{}.{:09}", sign, s, ns)) + "s\"");
    return Error();
  }
  if (IsWrapper(name)) return Value(out, m, d->FindFieldByName("value"), -1);
  if (name == "google.protobuf.Struct") return Map(out, m, d->FindFieldByName("fields"));
  if (name == "google.protobuf.ListValue") return List(out, m, d->FindFieldByName("values"));
  if (name == "google.protobuf.Value") {
    const auto* oneof = d->FindOneofByName("kind");
    const FieldDescriptor* set = r->GetOneofFieldDescriptor(m, oneof);
    // With no member of the oneof set there is nothing to write, not even null: a JSON null is the
    // null_value member being set.
    if (set == nullptr) return Error::New("nil Value");
    return Value(out, m, set, -1);
  }
  if (name == "google.protobuf.FieldMask") {
    // The library's text is already a complete quoted JSON string, so it is appended as it stands.
    std::string text;
    auto st = google::protobuf::util::MessageToJsonString(m, &text);
    if (!st.ok()) return Error::New(st.ToString());
    out->append(text);
    return Error();
  }
  *handled = false;  // Empty and the others: plain objects
  return Error();
}

Error ProtoWriter::Any(std::string* out, const google::protobuf::Message& m) {
  const Descriptor* d = m.GetDescriptor();
  const Reflection* r = m.GetReflection();
  std::string url = r->GetString(m, d->FindFieldByName("type_url"));
  std::string value = r->GetString(m, d->FindFieldByName("value"));
  // An Any that was never filled has no type to look up and is written as an empty object; the
  // lookup below would fail on it.
  if (url.empty() && value.empty()) {
    out->append("{}");
    return Error();
  }
  std::unique_ptr<google::protobuf::Message> inner = NewMessageForTypeUrl(url);
  if (inner == nullptr) return Error::New("unknown message type \"" + url.substr(url.rfind('/') + 1) + "\"");
  if (!inner->ParseFromString(value)) return Error::New("can't unmarshal Any nested proto " + url);
  std::string body;
  // The packed message goes into its own buffer, because its text decides below how it is joined
  // with "@type".
  if (Error e = Message(&body, *inner)) return e;
  const std::string& inner_name = inner->GetDescriptor()->full_name();
  // These types stand under "value" even when their text is an object, as for Struct; a Struct
  // member could otherwise collide with "@type". Empty has no members and is treated as an
  // ordinary message.
  bool special = inner_name.compare(0, kWkt.size(), kWkt) == 0 && inner_name != "google.protobuf.Empty";
  out->append("{\"@type\":");
  AppendJsonString(out, url);
  // Beyond the special types, this catches a hook that wrote something other than an object, since
  // such a text has no members to merge.
  if (special || body.empty() || body.front() != '{') {
    out->append(",\"value\":");
    out->append(body);
    out->push_back('}');
  } else if (body == "{}") {
    out->push_back('}');
  } else {
    out->push_back(',');
    // Copies the body without its opening brace, so its members follow "@type" in the same object:
    // {"a":1} becomes {"@type":"...","a":1}. The body's own closing brace ends the result. An
    // empty object is handled above, because the comma would be left dangling.
    out->append(body, 1, std::string::npos);
  }
  return Error();
}

// ---------------------------------------------------------------------------
// Reading the protobuf JSON mapping.

class ProtoReader {
 public:
  Error Message(const ordered_json& v, google::protobuf::Message* m);

 private:
  Error Scalar(const ordered_json& v, google::protobuf::Message* m, const FieldDescriptor* f, bool add);
  Error Any(const ordered_json& v, google::protobuf::Message* m);
};

// The member is named by its JSON name even if the input used the proto name. For a bad map key or
// value the field passed in is usually that of the entry, so the name is then "key" or "value".
Error BadValue(const FieldDescriptor* f, const ordered_json& v) {
  return Error::New("bad value in JSON member \"" + f->json_name() + "\": " + DumpJson(v));
}

// Takes an integer, a float without a fraction, or a string holding either, and refuses what does
// not fit T. `out` is written only on success.
template <class T>
bool ReadInteger(const ordered_json& v, T* out) {
  if (v.is_number_integer()) {
    // The parser stores non-negative integers as unsigned, so this is the usual path. 2147483648
    // is refused for int32_t here and accepted for uint32_t.
    if (v.is_number_unsigned()) {
      uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
      *out = static_cast<T>(u);
      return true;
    }
    int64_t s = v.get<int64_t>();
    // For an unsigned T the minimum is 0, which refuses all negative values. The upper bound is
    // compared as uint64_t because the maximum of uint64_t would turn into -1 as an int64_t.
    if (s < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (s > 0 && static_cast<uint64_t>(s) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
      return false;
    *out = static_cast<T>(s);
    return true;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 5.0 and 1e3 pass as 5 and 1000, while 1.5 differs from its floor and is refused.
    if (d != std::floor(d) || d < static_cast<double>(std::numeric_limits<T>::min()) ||
        d > static_cast<double>(std::numeric_limits<T>::max()))
      return false;
    *out = static_cast<T>(d);
    return true;
  }
  if (v.is_string()) {
    // Parsing the string as JSON applies the JSON number grammar, so "+5" and "0x10" are refused.
    // Only a number is passed on, so the recursion goes one level deep and a string within a
    // string fails.
    auto parsed = ParseJson(v.get_ref<const std::string&>());
    if (!parsed.ok() || !parsed->is_number()) return false;
    return ReadInteger(*parsed, out);
  }
  return false;
}

template <class F>
bool ReadFloat(const ordered_json& v, F* out) {
  if (v.is_number()) {
    *out = static_cast<F>(v.get<double>());
    return true;
  }
  if (!v.is_string()) return false;
  // The three names come first because they are not JSON numbers and ParseJson would refuse them.
  // They match in exactly this spelling.
  const std::string& s = v.get_ref<const std::string&>();
  if (s == "NaN") {
    *out = std::numeric_limits<F>::quiet_NaN();
  } else if (s == "Infinity") {
    *out = std::numeric_limits<F>::infinity();
  } else if (s == "-Infinity") {
    *out = -std::numeric_limits<F>::infinity();
  } else {
    auto parsed = ParseJson(s);
    if (!parsed.ok() || !parsed->is_number()) return false;
    *out = static_cast<F>(parsed->get<double>());
  }
  return true;
}

// Reads one value into `f`, whatever its type, messages included. `add` appends to a repeated
// field; otherwise the singular field is set. The caller must choose the right one, since
// reflection treats the wrong kind of call as a fatal usage error.
Error ProtoReader::Scalar(const ordered_json& v, google::protobuf::Message* m, const FieldDescriptor* f, bool add) {
  const Reflection* r = m->GetReflection();
  switch (f->cpp_type()) {
// Each expansion is a full case with its own `x`, so the C++ type, the range check in ReadInteger
// and the reflection call always belong together.
#define DORVU_INT_CASE(CPP, T, SET)                  \
  case FieldDescriptor::CPP: {                       \
    T x{};                                           \
    if (!ReadInteger(v, &x)) return BadValue(f, v);  \
    add ? r->Add##SET(m, f, x) : r->Set##SET(m, f, x); \
    return Error();                                  \
  }
    DORVU_INT_CASE(CPPTYPE_INT32, int32_t, Int32)
    DORVU_INT_CASE(CPPTYPE_INT64, int64_t, Int64)
    DORVU_INT_CASE(CPPTYPE_UINT32, uint32_t, UInt32)
    DORVU_INT_CASE(CPPTYPE_UINT64, uint64_t, UInt64)
#undef DORVU_INT_CASE
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      double x{};
      if (!ReadFloat(v, &x)) return BadValue(f, v);
      add ? r->AddDouble(m, f, x) : r->SetDouble(m, f, x);
      return Error();
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      float x{};
      if (!ReadFloat(v, &x)) return BadValue(f, v);
      add ? r->AddFloat(m, f, x) : r->SetFloat(m, f, x);
      return Error();
    }
    case FieldDescriptor::CPPTYPE_BOOL:
      // Only JSON true and false are taken, not "true" as a string. Message therefore converts
      // bool map keys before they get here.
      if (!v.is_boolean()) return BadValue(f, v);
      add ? r->AddBool(m, f, v.get<bool>()) : r->SetBool(m, f, v.get<bool>());
      return Error();
    case FieldDescriptor::CPPTYPE_ENUM: {
      int number = 0;
      // A string must be a known name of the enum. A number is taken without looking it up, so
      // values the writer had to put out as numbers can be read back.
      if (v.is_string()) {
        const auto* ev = f->enum_type()->FindValueByName(v.get<std::string>());
        if (ev == nullptr) return BadValue(f, v);
        number = ev->number();
      } else if (!ReadInteger(v, &number)) {
        return BadValue(f, v);
      }
      add ? r->AddEnumValue(m, f, number) : r->SetEnumValue(m, f, number);
      return Error();
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      if (!v.is_string()) return BadValue(f, v);
      std::string s = v.get<std::string>();
      if (f->type() == FieldDescriptor::TYPE_BYTES) {
        auto decoded = Base64Decode(s);
        if (!decoded.ok()) return BadValue(f, v);
        s = std::move(*decoded);
      }
      add ? r->AddString(m, f, std::move(s)) : r->SetString(m, f, std::move(s));
      return Error();
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      // The submessage is created before its value is read. An empty object thus still marks the
      // field as present, and a null in a list of ordinary messages adds an empty element.
      google::protobuf::Message* sub = add ? r->AddMessage(m, f) : r->MutableMessage(m, f);
      return Message(v, sub);
    }
  }
  return Error();
}

// Mirrors the precedence of ProtoWriter::Message: hook, Any, other google.protobuf types, then an
// object of fields. It adds to what `m` already holds and may leave it half filled on an error, so
// the callers here pass a fresh message.
Error ProtoReader::Message(const ordered_json& v, google::protobuf::Message* m) {
  const Descriptor* d = m->GetDescriptor();
  const std::string& name = d->full_name();
  Hooks hooks;
  // The hook receives text, so a nested value is written out again from its parsed form.
  if (FindHooks(name, &hooks) && hooks.read) return hooks.read(DumpJson(v), m);
  if (name == "google.protobuf.Any") return Any(v, m);
  if (name.compare(0, kWkt.size(), kWkt) == 0 && name != "google.protobuf.Empty") {
    // Left to the library, which knows the text forms of these types. Any is dealt with above so
    // that a packed message also gets its hooks.
    auto st = google::protobuf::util::JsonStringToMessage(DumpJson(v), m);
    if (!st.ok()) return Error::New(std::string(st.message()));
    return Error();
  }
  if (v.is_null()) return Error();
  if (!v.is_object()) return Error::New("expected a JSON object for " + name);
  const Reflection* r = m->GetReflection();
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Both spellings of a field are accepted: the proto name is tried first, then the JSON name by
    // a linear search. With a field declared as page_size, "page_size" and "pageSize" both reach
    // it.
    const FieldDescriptor* f = d->FindFieldByName(it.key());
    if (f == nullptr) {
      for (int i = 0; i < d->field_count() && f == nullptr; ++i) {
        if (d->field(i)->json_name() == it.key()) f = d->field(i);
      }
    }
    // Members that match no field are ignored, and a null leaves its field as it is whatever its
    // type.
    if (f == nullptr || it.value().is_null()) continue;
    const ordered_json& val = it.value();
    if (f->is_map()) {
      if (!val.is_object()) return BadValue(f, val);
      const FieldDescriptor* kf = f->message_type()->map_key();
      const FieldDescriptor* vf = f->message_type()->map_value();
      for (auto e = val.begin(); e != val.end(); ++e) {
        google::protobuf::Message* entry = r->AddMessage(m, f);
        // The key starts as a JSON string. That suits string keys directly, and integer keys pass
        // through the string branch of ReadInteger, so "42" becomes 42.
        ordered_json key = e.key();
        if (kf->cpp_type() == FieldDescriptor::CPPTYPE_BOOL) {
          if (e.key() != "true" && e.key() != "false") return BadValue(f, key);
          key = e.key() == "true";
        }
        if (Error err = Scalar(key, entry, kf, false)) return err;
        // A null value keeps the entry, with the default value of its type, instead of dropping
        // the key.
        if (!e.value().is_null()) {
          if (Error err = Scalar(e.value(), entry, vf, false)) return err;
        }
      }
    } else if (f->is_repeated()) {
      if (!val.is_array()) return BadValue(f, val);
      for (const auto& e : val) {
        // Unlike a null in place of the whole list, a null element goes to Scalar, where a number,
        // bool or text field refuses it.
        if (Error err = Scalar(e, m, f, true)) return err;
      }
    } else {
      if (Error err = Scalar(val, m, f, false)) return err;
    }
  }
  return Error();
}

// Undoes ProtoWriter::Any. The content is read into a separate message, and `m` is set only once
// that has succeeded.
Error ProtoReader::Any(const ordered_json& v, google::protobuf::Message* m) {
  if (v.is_null()) return Error();
  if (!v.is_object()) return Error::New("expected a JSON object for google.protobuf.Any");
  auto t = v.find("@type");
  if (t == v.end() || !t->is_string()) return Error::New("Any JSON doesn't have '@type'");
  std::string url = t->get<std::string>();
  std::unique_ptr<google::protobuf::Message> inner = NewMessageForTypeUrl(url);
  if (inner == nullptr) return Error::New("unknown message type \"" + url.substr(url.rfind('/') + 1) + "\"");
  const std::string& inner_name = inner->GetDescriptor()->full_name();
  bool special = inner_name.compare(0, kWkt.size(), kWkt) == 0 && inner_name != "google.protobuf.Empty";
  Error e;
  // Works on a copy because `v` is constant. "@type" has to go, as the remaining object is handed
  // on as the packed message itself and a read hook would see the extra member.
  ordered_json rest = v;
  rest.erase("@type");
  // A hand-written form that is not an object stands under "value", as the
  // well-known types do.
  Hooks hooks;
  // "value" could also be an ordinary field of the packed type, so it is unwrapped only when a
  // read hook exists, it is the sole remaining member and it is not an object. In other cases the
  // hook gets the whole remaining object.
  bool hooked_value = FindHooks(inner_name, &hooks) && hooks.read && rest.size() == 1 && rest.contains("value") &&
                      !rest["value"].is_object();
  if (special || hooked_value) {
    auto val = rest.find("value");
    if (val == rest.end()) return Error::New("Any JSON doesn't have 'value'");
    e = Message(*val, inner.get());
  } else {
    e = Message(rest, inner.get());
  }
  if (e) return e;
  const Descriptor* d = m->GetDescriptor();
  m->GetReflection()->SetString(m, d->FindFieldByName("type_url"), url);
  m->GetReflection()->SetString(m, d->FindFieldByName("value"), inner->SerializeAsString());
  return Error();
}

// ---------------------------------------------------------------------------
// The reflected form.

void PlainMessage(std::string* out, const google::protobuf::Message& m);
void PlainFields(std::string* out, const google::protobuf::Message& m);

// The plain form consults no hooks and has no special type forms: a Timestamp comes out as an
// object with its seconds and nanos.
void PlainValue(std::string* out, const google::protobuf::Message& m, const FieldDescriptor* f, int index) {
  if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    PlainMessage(out, FieldValue(m, f, index).Message());
  } else {
    AppendScalar(out, FieldValue(m, f, index), f, Mode::kPlain);
  }
}

void PlainFieldValue(std::string* out, const google::protobuf::Message& m, const FieldDescriptor* f) {
  const Reflection* r = m.GetReflection();
  if (f->is_map()) {
    // Keys are sorted by their text, as a map of any key type is written.
    std::vector<std::pair<std::string, const google::protobuf::Message*>> entries;
    for (const google::protobuf::Message* e : SortedMapEntries(m, f))
      entries.emplace_back(MapKeyText(*e, f->message_type()->map_key()), e);
    // Sorting by text differs from numeric order: the keys 2 and 10 come out as "10", "2".
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out->push_back('{');
    bool first = true;
    for (const auto& [key, entry] : entries) {
      if (!first) out->push_back(',');
      first = false;
      AppendJsonString(out, key);
      out->push_back(':');
      PlainValue(out, *entry, f->message_type()->map_value(), -1);
    }
    out->push_back('}');
  } else if (f->is_repeated()) {
    out->push_back('[');
    int n = r->FieldSize(m, f);
    for (int i = 0; i < n; ++i) {
      if (i > 0) out->push_back(',');
      PlainValue(out, m, f, i);
    }
    out->push_back(']');
  } else {
    // No presence test is made here; PlainFields does it beforehand. PlainJsonField skips that
    // test, so an empty list asked for by name gives "[]" instead of being left out.
    PlainValue(out, m, f, -1);
  }
}

void PlainMessage(std::string* out, const google::protobuf::Message& m) {
  if (m.GetDescriptor()->full_name() == "google.protobuf.Any") {
    // The packed bytes would carry a nested password in Base64: write them
    // without it.
    std::unique_ptr<google::protobuf::Message> copy(m.New());
    // StripSecretFields changes its argument, and the caller's message is constant, so the work is
    // done on a copy.
    copy->CopyFrom(m);
    StripSecretFields(copy.get());
    return PlainFields(out, *copy);
  }
  PlainFields(out, m);
}

void PlainFields(std::string* out, const google::protobuf::Message& m) {
  const Reflection* r = m.GetReflection();
  out->push_back('{');
  bool first = true;
  for (const FieldDescriptor* f : DeclaredFields(m)) {
    // Skipped before the comma and the name are written, so the output does not even show that the
    // field was set.
    if (IsSecretField(f)) continue;
    bool present = f->is_repeated() ? r->FieldSize(m, f) > 0 : IsSet(m, f);
    if (!present) continue;
    if (!first) out->push_back(',');
    first = false;
    AppendJsonString(out, f->name());
    out->push_back(':');
    PlainFieldValue(out, m, f);
  }
  out->push_back('}');
}

}  // namespace

// A second registration for the same name replaces both halves, so passing an empty function
// removes the earlier one.
void RegisterJsonHooks(const std::string& full_name, JsonWriteHook write, JsonReadHook read) {
  HookRegistry& r = Registry();
  std::unique_lock lock(r.mu);
  r.hooks[full_name] = Hooks{std::move(write), std::move(read)};
}

// Text collects in a local buffer, so a failure part of the way through returns just the error and
// never a truncated JSON text.
Result<std::string> ProtoJson(const google::protobuf::Message& message) {
  std::string out;
  ProtoWriter w;
  if (Error e = w.Message(&out, message)) return e;
  return out;
}

Error ProtoJsonToMessage(std::string_view text, google::protobuf::Message* message) {
  // Parsing comes before the hook lookup, so a hook sees only well-formed text within the nesting
  // limit.
  auto parsed = ParseJson(text);
  if (!parsed.ok()) return parsed.error();
  Hooks hooks;
  // A hook on the outermost type gets the caller's text unchanged and fills `message` directly,
  // outside the scratch copy and the try block below.
  if (FindHooks(message->GetDescriptor()->full_name(), &hooks) && hooks.read) return hooks.read(text, message);
  std::unique_ptr<google::protobuf::Message> scratch(message->New());
  ProtoReader reader;
  // The JSON library reports misuse of a value by throwing; here that becomes an ordinary Error.
  try {
    if (Error e = reader.Message(*parsed, scratch.get())) return e;
  } catch (const std::exception& ex) {
    return Error::New(ex.what());
  }
  // Reached only on success, so a failed read leaves `message` as it was. The new content replaces
  // the old and is not merged with it: reading "{}" empties an ordinary message. Swap needs both
  // to be of one type, which New() ensures.
  message->GetReflection()->Swap(message, scratch.get());
  return Error();
}

std::string PlainJson(const google::protobuf::Message& message) {
  std::string out;
  PlainMessage(&out, message);
  return out;
}

std::string PlainJsonField(const google::protobuf::Message& message, const FieldDescriptor* field) {
  // Reflection must not be used with a field of another message type, so such a field gives
  // "null". The null test comes first because the other two dereference the pointer. A secret
  // field gives the same "null", so the result does not tell the cases apart.
  if (field == nullptr || field->containing_type() != message.GetDescriptor() || IsSecretField(field)) return "null";
  std::string out;
  PlainFieldValue(&out, message, field);
  return out;
}

// FindFieldByName gives a null pointer for an unknown name, which the overload above turns into
// "null". Only the proto name is matched, not the JSON name.
std::string PlainJsonField(const google::protobuf::Message& message, std::string_view field_name) {
  return PlainJsonField(message, message.GetDescriptor()->FindFieldByName(std::string(field_name)));
}

bool IsSecretField(const FieldDescriptor* field) {
  // Password, OldPassword, StrPassword, password: a text field whose name
  // ends with "password" in any letter case; and the object servers' keys.
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) return false;
  if (IsKeySecretField(field)) return true;
  const std::string& n = field->name();
  constexpr std::string_view kSuffix = "password";
  // The length test comes first because the subtraction would wrap for a shorter name.
  // "OldPassword" has 11 letters, so the last 8 are compared and match; "password_hint" does not
  // match.
  return n.size() >= kSuffix.size() && EqualFoldAscii(std::string_view(n).substr(n.size() - kSuffix.size()), kSuffix);
}

// Clears secret fields in place, at every depth it can reach through submessages, lists, maps and
// packed Any values. Callers that must keep the original pass a copy, as PlainMessage does.
void StripSecretFields(google::protobuf::Message* m) {
  const Descriptor* d = m->GetDescriptor();
  const Reflection* r = m->GetReflection();
  if (d->full_name() == "google.protobuf.Any") {
    const FieldDescriptor* url = d->FindFieldByName("type_url");
    const FieldDescriptor* value = d->FindFieldByName("value");
    // Fields inside an Any are visible only after unpacking, so the content is decoded, stripped
    // by the same function and packed again. An Any within that content is handled by the
    // recursion.
    std::unique_ptr<google::protobuf::Message> inner = NewMessageForTypeUrl(r->GetString(*m, url));
    if (inner == nullptr) return;  // an unknown type is left as it is
    if (!inner->ParseFromString(r->GetString(*m, value))) {
      r->ClearField(m, value);  // unreadable: nothing of it is kept
      return;
    }
    StripSecretFields(inner.get());
    r->SetString(m, value, inner->SerializeAsString());
    return;
  }
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (IsSecretField(f)) {
      r->ClearField(m, f);
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (f->is_repeated()) {
        // Map fields come this way too, as repeated entry messages, so message values inside a map
        // are reached through their entries.
        for (int k = 0; k < r->FieldSize(*m, f); ++k) StripSecretFields(r->MutableRepeatedMessage(m, f, k));
      } else if (r->HasField(*m, f)) {
        // HasField is tested first because MutableMessage would create a missing submessage, and
        // the field would then count as set.
        StripSecretFields(r->MutableMessage(m, f));
      }
    }
  }
}

}  // namespace dorvu::protoutil
