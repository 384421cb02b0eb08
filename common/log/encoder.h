// The line layouts of the process logger: the console line and the
// production JSON record, and the JSON object encoder both use for fields.
//
// Pure functions and single-use encoder objects; thread-safe to call.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/log/field.h"

namespace dorvu::log {

enum class Encoding { kConsole, kProduction };

// Local time as 2006-01-02T15:04:05.000-0700 ("Z" for a zero offset): the
// console time layout.
std::string ConsoleTime(TimePoint t);
// Local time in RFC 3339 to the second, 2006-01-02T15:04:05-07:00 or ...Z:
// the production time layout.
std::string RFC3369Time(TimePoint t);
// The production encoder's time encoder: appends RFC3369Time(t) as a text.
void RFC3369TimeEncoder(TimePoint t, ObjectEncoder& enc, std::string_view key);

// A duration as text: "1.5s", "1m30s", "250ms", "0s".
std::string DurationText(std::chrono::nanoseconds d);

// Texts as the logger escapes them: quote and backslash, \n \r \t, other
// control bytes as \u00XX, invalid UTF-8 as \ufffd; everything else as it is.
void AppendLogString(std::string* out, std::string_view s);

// Writes members into `out` the way the logger's JSON encoder does. `spaced`
// puts a blank after every colon and comma (the console form).
class JsonObjectEncoder : public ObjectEncoder {
 public:
  JsonObjectEncoder(std::string* out, Encoding encoding, bool spaced);

  void AddString(std::string_view key, std::string_view value) override;
  void AddBool(std::string_view key, bool value) override;
  void AddInt64(std::string_view key, int64_t value) override;
  void AddUint64(std::string_view key, uint64_t value) override;
  void AddFloat64(std::string_view key, double value) override;
  void AddFloat32(std::string_view key, float value) override;
  void AddTime(std::string_view key, TimePoint value) override;
  void AddDuration(std::string_view key, std::chrono::nanoseconds value) override;
  void AddObject(std::string_view key, const ObjectMarshalFn& marshal) override;
  void AddReflectedJson(std::string_view key, std::string_view json) override;

 private:
  void Key(std::string_view key);
  std::string* out_;
  size_t start_;
  Encoding encoding_;
  bool spaced_;
};

// One entry as the encoders see it.
struct Entry {
  Level level = Level::kInfo;
  TimePoint time;
  std::string logger_name;
  std::string message;
  std::string stack;  // empty when none was recorded
};

// The console line: time, coloured level, name (when set), message and
// {fields}, separated by tabs; the stack on a line of its own; "\n".
std::string EncodeConsoleLine(const Entry& entry, const std::vector<Field>& context,
                              const std::vector<Field>& fields);
// The production record: {"level","ts","logger","msg",fields...,"stacktrace"} + "\n".
std::string EncodeProductionLine(const Entry& entry, const std::vector<Field>& context,
                                 const std::vector<Field>& fields);

// "\x1b[<colour>m<text>\x1b[0m".
std::string Colorize(uint64_t colour, std::string_view text);

}  // namespace dorvu::log
