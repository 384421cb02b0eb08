// Levels, typed fields and the object-encoder interface of the structured
// process logger.
//
// Records write themselves into log lines through ObjectEncoder: a record's
// log encoder is a function `void MarshalLogObject(const T*, ObjectEncoder&)`
// that adds its fields under fixed keys, and its `Zap` helper wraps it into an
// object Field. A Field is a plain value; an object field keeps the function
// it was given and calls it each time the field is encoded, so that function
// must own (or share) what it writes: capture a copy of the record, not a
// pointer to the caller's.
//
// Fields are immutable once made and safe to share between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "common/error.h"

namespace dorvu::log {

// Levels, lowest first. Entries below a logger's level are dropped.
enum class Level : int8_t { kDebug = -1, kInfo = 0, kWarn = 1, kError = 2, kDPanic = 3, kPanic = 4, kFatal = 5 };

// "debug", "info", ... (digits for a value outside the list).
std::string LevelName(Level level);
// "DEBUG", "INFO", ...
std::string LevelCapitalName(Level level);

using TimePoint = std::chrono::system_clock::time_point;

class ObjectEncoder;
// Adds a record's fields to the object being encoded.
using ObjectMarshalFn = std::function<void(ObjectEncoder&)>;

// The logger's object being built: one member per call, in call order.
class ObjectEncoder {
 public:
  virtual ~ObjectEncoder() = default;

  virtual void AddString(std::string_view key, std::string_view value) = 0;
  virtual void AddBool(std::string_view key, bool value) = 0;
  virtual void AddInt64(std::string_view key, int64_t value) = 0;
  virtual void AddUint64(std::string_view key, uint64_t value) = 0;
  virtual void AddFloat64(std::string_view key, double value) = 0;
  virtual void AddFloat32(std::string_view key, float value) = 0;
  // Written in the encoder's time layout.
  virtual void AddTime(std::string_view key, TimePoint value) = 0;
  // Written as text ("1.5s") or as seconds, by encoder.
  virtual void AddDuration(std::string_view key, std::chrono::nanoseconds value) = 0;
  // A nested object filled by `marshal` (an empty object when it adds nothing).
  virtual void AddObject(std::string_view key, const ObjectMarshalFn& marshal) = 0;
  // A value by reflection: `json` is the value's JSON text, written as it is.
  virtual void AddReflectedJson(std::string_view key, std::string_view json) = 0;

  void AddInt32(std::string_view key, int32_t value) { AddInt64(key, value); }
  // The reflected form of a message (protoutil::PlainJson: passwords left out).
  void AddReflected(std::string_view key, const google::protobuf::Message& message);
  // The reflected form of one field of a message (a list for a repeated
  // field, an object for a map), whether set or not.
  void AddReflected(std::string_view key, const google::protobuf::Message& message, std::string_view field_name);
};

// One key-value pair of a log entry.
class Field {
 public:
  enum class Type { kSkip, kString, kBool, kInt64, kUint64, kFloat64, kFloat32, kTime, kDuration, kObject, kReflected };

  Field() = default;  // a field that adds nothing

  const std::string& key() const { return key_; }
  Type type() const { return type_; }
  // The text of a string field (empty for other kinds).
  const std::string& text() const { return text_; }

  void AddTo(ObjectEncoder& enc) const;

  friend Field String(std::string key, std::string value);
  friend Field Bool(std::string key, bool value);
  friend Field Int64(std::string key, int64_t value);
  friend Field Uint64(std::string key, uint64_t value);
  friend Field Float64(std::string key, double value);
  friend Field Float32(std::string key, float value);
  friend Field Time(std::string key, TimePoint value);
  friend Field Duration(std::string key, std::chrono::nanoseconds value);
  friend Field Object(std::string key, ObjectMarshalFn marshal);
  friend Field ReflectedJson(std::string key, std::string json);

 private:
  Field(std::string key, Type type) : key_(std::move(key)), type_(type) {}
  std::string key_;
  Type type_ = Type::kSkip;
  std::string text_;  // string value, or reflected JSON
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  TimePoint t_{};
  std::shared_ptr<const ObjectMarshalFn> object_;
};

Field String(std::string key, std::string value);
Field Bool(std::string key, bool value);
Field Int64(std::string key, int64_t value);
inline Field Int32(std::string key, int32_t value) { return Int64(std::move(key), value); }
Field Uint64(std::string key, uint64_t value);
Field Float64(std::string key, double value);
Field Float32(std::string key, float value);
Field Time(std::string key, TimePoint value);
Field Duration(std::string key, std::chrono::nanoseconds value);
Field Object(std::string key, ObjectMarshalFn marshal);
// An object field for a record, the way the records' `Zap` helpers make it:
// the field keeps a copy of `*record` and writes it with `marshal`; an absent
// record gives an empty object.
//   log::Field Zap(const Node* n) { return log::RecordObject("Node", n, &MarshalLogObject); }
template <class T>
Field RecordObject(std::string key, const T* record, void (*marshal)(const T*, ObjectEncoder&)) {
  if (record == nullptr) return Object(std::move(key), nullptr);
  auto copy = std::make_shared<const T>(*record);
  return Object(std::move(key), [copy, marshal](ObjectEncoder& enc) { marshal(copy.get(), enc); });
}

// A value by reflection, already in its JSON form.
Field ReflectedJson(std::string key, std::string json);
// The reflected form of a message, taken now.
Field Reflected(std::string key, const google::protobuf::Message& message);
// "error": the error's text; nothing when `err` is no error.
Field Err(const Error& err);
Field NamedError(std::string key, const Error& err);

}  // namespace dorvu::log
