#include "common/log/logger.h"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/log/line_logger.h"

namespace dorvu::log {

struct Logger::Core {
  LoggerConfig config;
};

namespace {
const std::vector<Field>& NoFields() {
  static const auto* none = new std::vector<Field>();
  return *none;
}
}  // namespace

Logger::Logger() = default;

Logger::Logger(LoggerConfig config) {
  auto core = std::make_shared<Core>();
  core->config = std::move(config);
  core_ = std::move(core);
}

Logger Logger::Named(std::string_view name) const {
  Logger l = *this;
  if (name.empty()) return l;
  l.name_ = name_.empty() ? std::string(name) : name_ + "." + std::string(name);
  return l;
}

Logger Logger::With(std::vector<Field> fields) const {
  Logger l = *this;
  if (fields.empty()) return l;
  auto all = std::make_shared<std::vector<Field>>(ContextFields());
  for (Field& f : fields) all->push_back(std::move(f));
  l.fields_ = std::move(all);
  return l;
}

const std::vector<Field>& Logger::ContextFields() const { return fields_ ? *fields_ : NoFields(); }

bool Logger::Enabled(Level level) const {
  return core_ != nullptr && !core_->config.writers.empty() && level >= core_->config.level;
}

void Logger::Log(Level level, std::string_view message, std::initializer_list<Field> fields) const {
  if (!Enabled(level) && level < Level::kPanic) return;
  Log(level, message, std::vector<Field>(fields));
}

void Logger::Log(Level level, std::string_view message, const std::vector<Field>& fields) const {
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

void FdWriter::Write(std::string_view record) {
  std::lock_guard<std::mutex> lock(mu_);
  const char* p = record.data();
  size_t left = record.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or full output loses the record, never the caller
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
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
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    if (!out.empty()) out.push_back('\n');
    out.append(symbols ? symbols[i] : "?");
  }
  std::free(symbols);
  return out;
}

}  // namespace dorvu::log
