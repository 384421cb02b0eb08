// A log object encoder for encoder tests: writes each member as
// `key=value` in call order, separated by blanks, so that a whole object
// compares as one line. Texts are quoted, times are "@" and Unix seconds,
// nested objects are {...}, reflected values are their JSON text.
//
// Not thread-safe: one test thread uses it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/log/field.h"
#include "common/protoutil/json_text.h"

namespace dorvu::prototest {

class RecordEncoder final : public log::ObjectEncoder {
 public:
  const std::string& text() const { return out_; }

  void AddString(std::string_view key, std::string_view value) override {
    Key(key);
    protoutil::AppendJsonString(&out_, value);
  }
  void AddBool(std::string_view key, bool value) override { Key(key) += value ? "true" : "false"; }
  void AddInt64(std::string_view key, int64_t value) override { Key(key) += std::to_string(value); }
  void AddUint64(std::string_view key, uint64_t value) override { Key(key) += std::to_string(value); }
  void AddFloat64(std::string_view key, double value) override { Key(key) += protoutil::PlainDouble(value); }
  void AddFloat32(std::string_view key, float value) override { Key(key) += protoutil::PlainFloat(value); }
  void AddTime(std::string_view key, log::TimePoint value) override {
    Key(key) += "@" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(value.time_since_epoch()).count());
  }
  void AddDuration(std::string_view key, std::chrono::nanoseconds value) override {
    Key(key) += std::to_string(value.count()) + "ns";
  }
  void AddObject(std::string_view key, const log::ObjectMarshalFn& marshal) override {
    RecordEncoder inner;
    if (marshal) marshal(inner);
    Key(key) += "{" + inner.text() + "}";
  }
  void AddReflectedJson(std::string_view key, std::string_view json) override { Key(key) += json; }

 private:
  std::string& Key(std::string_view key) {
    if (!out_.empty()) out_ += ' ';
    out_.append(key);
    out_ += '=';
    return out_;
  }
  std::string out_;
};

// The members a log field adds, as one line.
inline std::string Record(const log::Field& field) {
  RecordEncoder enc;
  field.AddTo(enc);
  return enc.text();
}

}  // namespace dorvu::prototest
