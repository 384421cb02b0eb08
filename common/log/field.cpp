/*
 * Makes typed log fields and hands their values to an object encoder. Each factory function stores
 * its value in the member that suits its type, and Field::AddTo later uses the type to pick that
 * member and the matching Add call. Messages are turned into JSON text first and then travel as
 * reflected JSON. The names of the levels are also looked up here.
 */
#include "common/log/field.h"

#include "common/protoutil/json_writer.h"

namespace dorvu::log {

namespace {
// Both tables follow the order of Level, and the index is the level plus one because kDebug is -1.
// A new level needs an entry in each table and a wider range check in both functions below.
constexpr const char* kNames[] = {"debug", "info", "warn", "error", "dpanic", "panic", "fatal"};
constexpr const char* kCapitalNames[] = {"DEBUG", "INFO", "WARN", "ERROR", "DPANIC", "PANIC", "FATAL"};
}  // namespace

std::string LevelName(Level level) {
  int i = static_cast<int>(level) + 1;
  // A value outside the list must not index the table; level 9 gives "Level(9)".
  if (i < 0 || i > 6) return "Level(" + std::to_string(static_cast<int>(level)) + ")";
  return kNames[i];
}

std::string LevelCapitalName(Level level) {
  int i = static_cast<int>(level) + 1;
  if (i < 0 || i > 6) return "LEVEL(" + std::to_string(static_cast<int>(level)) + ")";
  return kCapitalNames[i];
}

void ObjectEncoder::AddReflected(std::string_view key, const google::protobuf::Message& message) {
  AddReflectedJson(key, protoutil::PlainJson(message));
}

void ObjectEncoder::AddReflected(std::string_view key, const google::protobuf::Message& message,
                                 std::string_view field_name) {
  AddReflectedJson(key, protoutil::PlainJsonField(message, field_name));
}

// Each case must read the member that its factory filled: bools, signed integers and durations
// share i_, while strings and reflected JSON share text_.
void Field::AddTo(ObjectEncoder& enc) const {
  switch (type_) {
    case Type::kSkip:
      return;
    case Type::kString:
      enc.AddString(key_, text_);
      return;
    case Type::kBool:
      enc.AddBool(key_, i_ != 0);
      return;
    case Type::kInt64:
      enc.AddInt64(key_, i_);
      return;
    case Type::kUint64:
      enc.AddUint64(key_, u_);
      return;
    case Type::kFloat64:
      enc.AddFloat64(key_, d_);
      return;
    case Type::kFloat32:
      // The value is kept as a double, which holds every float exactly. Going back to float lets
      // 0.1f print as 0.1 and not with the extra digits of its double.
      enc.AddFloat32(key_, static_cast<float>(d_));
      return;
    case Type::kTime:
      enc.AddTime(key_, t_);
      return;
    case Type::kDuration:
      enc.AddDuration(key_, std::chrono::nanoseconds(i_));
      return;
    case Type::kObject:
      enc.AddObject(key_, object_ ? *object_ : ObjectMarshalFn());
      return;
    case Type::kReflected:
      enc.AddReflectedJson(key_, text_);
      return;
  }
}

Field String(std::string key, std::string value) {
  Field f(std::move(key), Field::Type::kString);
  f.text_ = std::move(value);
  return f;
}

Field Bool(std::string key, bool value) {
  Field f(std::move(key), Field::Type::kBool);
  f.i_ = value ? 1 : 0;
  return f;
}

Field Int64(std::string key, int64_t value) {
  Field f(std::move(key), Field::Type::kInt64);
  f.i_ = value;
  return f;
}

Field Uint64(std::string key, uint64_t value) {
  Field f(std::move(key), Field::Type::kUint64);
  f.u_ = value;
  return f;
}

Field Float64(std::string key, double value) {
  Field f(std::move(key), Field::Type::kFloat64);
  f.d_ = value;
  return f;
}

Field Float32(std::string key, float value) {
  Field f(std::move(key), Field::Type::kFloat32);
  f.d_ = value;
  return f;
}

Field Time(std::string key, TimePoint value) {
  Field f(std::move(key), Field::Type::kTime);
  f.t_ = value;
  return f;
}

Field Duration(std::string key, std::chrono::nanoseconds value) {
  Field f(std::move(key), Field::Type::kDuration);
  f.i_ = value.count();
  return f;
}

Field Object(std::string key, ObjectMarshalFn marshal) {
  Field f(std::move(key), Field::Type::kObject);
  // Copies of the field share this one function. Without a function the pointer stays null, and
  // AddTo then passes an empty one on.
  if (marshal) f.object_ = std::make_shared<const ObjectMarshalFn>(std::move(marshal));
  return f;
}

Field ReflectedJson(std::string key, std::string json) {
  Field f(std::move(key), Field::Type::kReflected);
  f.text_ = std::move(json);
  return f;
}

Field Reflected(std::string key, const google::protobuf::Message& message) {
  // The conversion runs when the field is made, even if the entry is later dropped for its level.
  return ReflectedJson(std::move(key), protoutil::PlainJson(message));
}

Field NamedError(std::string key, const Error& err) {
  // The default field has type kSkip, so callers can pass an error without testing it first.
  if (!err) return Field();
  return String(std::move(key), err.Message());
}

Field Err(const Error& err) { return NamedError("error", err); }

}  // namespace dorvu::log
