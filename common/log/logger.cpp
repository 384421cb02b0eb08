/*
 * Carries an entry from a small logger handle to its writers. Log tests the level, builds the
 * entry, encodes it once and gives the same record to each writer in turn; panic and fatal entries
 * then run their final action. Derived handles share one constant configuration and hold their own
 * name and field list, so they need no lock. Locking happens in the writers, each with its own
 * mutex.
 */
#include "common/log/logger.h"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/log/line_logger.h"

namespace dorvu::log {

struct StructuredLogger::Core {
  LoggerConfig config;
};

namespace {
const std::vector<Field>& NoFields() {
  // Never destroyed, so the reference from ContextFields stays valid even while statics are torn
  // down.
  static const auto* none = new std::vector<Field>();
  return *none;
}
}  // namespace

StructuredLogger::StructuredLogger() = default;

StructuredLogger::StructuredLogger(LoggerConfig config) {
  auto core = std::make_shared<Core>();
  core->config = std::move(config);
  core_ = std::move(core);
}

StructuredLogger StructuredLogger::Named(std::string_view name) const {
  StructuredLogger l = *this;
  if (name.empty()) return l;
  // Named("a") on an unnamed logger gives "a"; Named("b") on that gives "a.b".
  l.name_ = name_.empty() ? std::string(name) : name_ + "." + std::string(name);
  return l;
}

StructuredLogger StructuredLogger::With(std::vector<Field> fields) const {
  StructuredLogger l = *this;
  if (fields.empty()) return l;
  // The parent's fields are copied first, so the parent and its other children keep their own
  // list.
  auto all = std::make_shared<std::vector<Field>>(ContextFields());
  for (Field& f : fields) all->push_back(std::move(f));
  l.fields_ = std::move(all);
  return l;
}

const std::vector<Field>& StructuredLogger::ContextFields() const { return fields_ ? *fields_ : NoFields(); }

bool StructuredLogger::Enabled(Level level) const {
  return core_ != nullptr && !core_->config.writers.empty() && level >= core_->config.level;
}

void StructuredLogger::Log(Level level, std::string_view message, std::initializer_list<Field> fields) const {
  // Skips copying the fields of a disabled entry. Panic and fatal must go on, because they act
  // even when nothing is written.
  if (!Enabled(level) && level < Level::kPanic) return;
  Log(level, message, std::vector<Field>(fields));
}

void StructuredLogger::Log(Level level, std::string_view message, const std::vector<Field>& fields) const {
  if (Enabled(level)) {
    const LoggerConfig& c = core_->config;
    Entry e;
    e.level = level;
    e.time = c.clock ? c.clock() : std::chrono::system_clock::now();
    e.logger_name = name_;
    e.message = std::string(message);
    if (c.stack_from && level >= *c.stack_from) e.stack = StackTrace();
    std::string record = c.encoding == Encoding::kProduction ? EncodeProductionLine(e, ContextFields(), fields)
                                                             : EncodeConsoleLine(e, ContextFields(), fields);
    for (const auto& w : c.writers) w->Write(record);
  }
  // Outside the Enabled test on purpose: even a logger without writers aborts or exits here. If a
  // configured callback returns, so does Log.
  if (level == Level::kPanic) {
    if (core_ && core_->config.on_panic) {
      core_->config.on_panic();
    } else {
      std::abort();
    }
  } else if (level == Level::kFatal) {
    if (core_ && core_->config.on_fatal) {
      core_->config.on_fatal();
    } else {
      ExitProcess(1);
    }
  }
}

size_t WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    // After a short write the rest follows: with 4 of 10 bytes done, the next call starts at
    // offset 4 with 6 left.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // a closed or full output loses the rest, never the caller
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

void FdWriter::Write(std::string_view record) {
  // Held for the whole record, so the pieces of a short write are not mixed with another thread's
  // record.
  std::lock_guard<std::mutex> lock(mu_);
  WriteAll(fd_, record);
}

void MemoryWriter::Write(std::string_view record) {
  std::lock_guard<std::mutex> lock(mu_);
  records_.emplace_back(record);
}

std::vector<std::string> MemoryWriter::Records() const {
  std::lock_guard<std::mutex> lock(mu_);
  return records_;
}

std::string MemoryWriter::Text() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string all;
  for (const auto& r : records_) all += r;
  return all;
}

std::string StackTrace() {
  // Deeper stacks are cut to the 64 innermost frames.
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    if (!out.empty()) out.push_back('\n');
    out.append(symbols ? symbols[i] : "?");
  }
  // backtrace_symbols returns one allocated block holding the array and its strings, so a single
  // free releases both; free accepts null.
  std::free(symbols);
  return out;
}

}  // namespace dorvu::log
