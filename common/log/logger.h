// The structured logger: levels, named child loggers, context fields, and an
// encoder (console or production) writing one record per entry to a list of
// writers.
//
// A StructuredLogger is a small immutable handle: Named and With give derived loggers
// and never change the one they are called on. Loggers may be copied and used
// by many threads at once; each writer serialises its own writes.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log/encoder.h"
#include "common/log/field.h"

namespace dorvu::log {

// Where encoded records go. Write gets one whole record (with its line ending).
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  virtual void Write(std::string_view record) = 0;
};

struct LoggerConfig {
  Encoding encoding = Encoding::kConsole;
  Level level = Level::kInfo;
  // Entries at or above this level record a stack trace.
  std::optional<Level> stack_from;
  std::vector<std::shared_ptr<LineWriter>> writers;
  // The clock of entry times; the system clock when empty.
  std::function<TimePoint()> clock;
  // What a fatal entry does after it is written; the line logger's process
  // exit (status 1) when empty.
  std::function<void()> on_fatal;
  // What a panic entry does after it is written; abort() when empty.
  std::function<void()> on_panic;
};

class StructuredLogger {
 public:
  // A logger that writes nothing.
  StructuredLogger();
  explicit StructuredLogger(LoggerConfig config);

  // A child logger whose name is this one's and `name` joined by ".".
  StructuredLogger Named(std::string_view name) const;
  // A child logger that adds `fields` to every entry, after this one's.
  StructuredLogger With(std::vector<Field> fields) const;

  bool Enabled(Level level) const;
  const std::string& Name() const { return name_; }
  const std::vector<Field>& ContextFields() const;

  void Log(Level level, std::string_view message, std::initializer_list<Field> fields = {}) const;
  void Log(Level level, std::string_view message, const std::vector<Field>& fields) const;
  void Debug(std::string_view message, std::initializer_list<Field> fields = {}) const {
    Log(Level::kDebug, message, fields);
  }
  void Info(std::string_view message, std::initializer_list<Field> fields = {}) const {
    Log(Level::kInfo, message, fields);
  }
  void Warn(std::string_view message, std::initializer_list<Field> fields = {}) const {
    Log(Level::kWarn, message, fields);
  }
  void Error(std::string_view message, std::initializer_list<Field> fields = {}) const {
    Log(Level::kError, message, fields);
  }
  void DPanic(std::string_view message, std::initializer_list<Field> fields = {}) const {
    Log(Level::kDPanic, message, fields);
  }
  // Writes the entry, then aborts the process.
  void Panic(std::string_view message, std::initializer_list<Field> fields = {}) const {
    Log(Level::kPanic, message, fields);
  }
  // Writes the entry, then exits with status 1.
  void Fatal(std::string_view message, std::initializer_list<Field> fields = {}) const {
    Log(Level::kFatal, message, fields);
  }

 private:
  struct Core;
  std::shared_ptr<const Core> core_;
  std::string name_;
  std::shared_ptr<const std::vector<Field>> fields_;
};

// A writer onto a file descriptor (whole records, retried on short writes).
class FdWriter : public LineWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void Write(std::string_view record) override;

 private:
  int fd_;
  std::mutex mu_;
};

// Writes all of `data` to `fd` (retrying short and interrupted writes);
// gives how much was written.
size_t WriteAll(int fd, std::string_view data);

// A writer that keeps records in memory (tests, fakes).
class MemoryWriter : public LineWriter {
 public:
  void Write(std::string_view record) override;
  std::vector<std::string> Records() const;
  std::string Text() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> records_;
};

// The current call stack as text, one frame per line.
std::string StackTrace();

}  // namespace dorvu::log
