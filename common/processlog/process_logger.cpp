#include "common/processlog/process_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/auth/claim/claim.h"
#include "common/buildinfo.h"
#include "common/config/datadir.h"
#include "common/config/startup.h"
#include "common/log/capture.h"
#include "common/log/line_logger.h"
#include "common/log/rolling_file.h"
#include "common/processlog/log_syncer.h"
#include "common/service/context/servicecontext.h"

namespace dorvu::log {

namespace {

int& KeptFd() {
  static int fd = -1;
  return fd;
}

// The handle of the capture task (kept for the life of the process).
std::thread*& CaptureTask() {
  static std::thread* task = nullptr;
  return task;
}

// The mode the process logger was built in.
bool& BuiltProduction() {
  static bool production = false;
  return production;
}

}  // namespace

int KeptStdOut() { return KeptFd(); }

ProcessLoggerSetup CurrentSetup() {
  ProcessLoggerSetup s;
  s.log_config = common::LogConfig;
  s.level = static_cast<Level>(common::LogLevel);
  s.capture_stdout = common::LogCaptureStdOut;
  s.data_dir = config::VarloConfigDir;
  s.make_syncer = [] { return NewLogSyncer(kLogServiceName); };
  return s;
}

StructuredLogger BuildProcessLogger(const ProcessLoggerSetup& setup) {
  // 1. Keep the standard output as it is now.
  std::fflush(stdout);
  std::cout.flush();
  int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) kept = STDOUT_FILENO;
  KeptFd() = kept;
  auto out = std::make_shared<FdWriter>(kept);

  LoggerConfig c;
  c.level = setup.level;
  c.writers.push_back(out);
  if (setup.log_config == common::LogConfigProduction) {
    // 2. Production: standard output, log service, rolling file.
    c.encoding = Encoding::kProduction;
    if (setup.make_syncer) {
      if (auto syncer = setup.make_syncer()) c.writers.push_back(std::move(syncer));
    }
    std::string dir = setup.data_dir.empty() ? config::ApplicationDataDir() : setup.data_dir;
    std::string logs = dir + "/logs";
    ::mkdir(logs.c_str(), 0755);  // failure leaves the file writer without a file
    RollingFileOptions file;
    file.path = logs + "/varlo.log";
    c.writers.push_back(std::make_shared<RollingFile>(file));
  } else {
    // 3. Console.
    c.encoding = Encoding::kConsole;
    if (setup.level == Level::kDebug) c.stack_from = Level::kError;
  }
  BuiltProduction() = c.encoding == Encoding::kProduction;
  StructuredLogger logger(std::move(c));

  // 4. The RPC framework of this code base writes no messages of its own, so
  // there is nothing to silence.

  // 5. The tool's lines still go to standard error; the logger gets a copy at
  // level debug.
  SetLineMirror([logger](const std::string& line) { logger.Debug(line); });

  // 6. Capture the standard output.
  if (setup.capture_stdout) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      std::fflush(stdout);
      if (::dup2(fds[1], STDOUT_FILENO) >= 0) {
        ::close(fds[1]);
        // The capture task runs as long as the process; its handle is never
        // destroyed.
        CaptureTask() = new std::thread([fd = fds[0], logger] { RunCapture(fd, logger); });
      } else {
        ::close(fds[0]);
        ::close(fds[1]);
      }
    }
  }
  return logger;
}

StructuredLogger Logger() {
  // Built on first use and never destroyed.
  static std::once_flag once;
  static const StructuredLogger* process = nullptr;
  std::call_once(once, [] { process = new StructuredLogger(BuildProcessLogger(CurrentSetup())); });
  return *process;
}

StructuredLogger Logger(const context::Context& ctx) {
  StructuredLogger base = Logger();
  return ContextLogger(base, BuiltProduction(), ctx);
}

StructuredLogger ContextLogger(const StructuredLogger& base, bool production, const context::Context& ctx) {
  StructuredLogger l = base;
  const std::string* name = ctx.Value<std::string>(servicecontext::ServiceNameKey());
  if (name != nullptr && !name->empty()) {
    const uint64_t* colour = ctx.Value<uint64_t>(servicecontext::LoggingColorKey());
    if (colour != nullptr && *colour != 0 && !production) {
      l = l.Named(Colorize(*colour, *name));
    } else {
      l = l.Named(*name);
    }
  }
  std::vector<Field> fields;
  auto [id, label] = servicecontext::GetOperationID(ctx);
  if (!id.empty()) {
    fields.push_back(String("OperationUuid", id));
    if (!label.empty()) fields.push_back(String("OperationLabel", label));
  }
  if (production) {
    if (const servicecontext::Span* span = servicecontext::SpanFromContext(ctx)) {
      if (!span->RootParentId.empty()) fields.push_back(String("SpanRootUuid", span->RootParentId));
      if (!span->ParentId.empty()) fields.push_back(String("SpanParentUuid", span->ParentId));
      fields.push_back(String("SpanUuid", span->SpanId));
    }
    if (const context::Metadata* md = ctx.GetMetadata()) {
      for (const char* key : {"RemoteAddress", "UserAgent", "ContentType", "HttpProtocol"}) {
        auto it = md->find(key);
        if (it != md->end()) fields.push_back(String(key, it->second));
      }
    }
    if (const claim::Claims* claims = ctx.Value<claim::Claims>(claim::ClaimsKey())) {
      auto uuid = claims->DecodeUserUuid();
      fields.push_back(String("UserName", claims->Name));
      fields.push_back(String("UserUuid", uuid.ok() ? *uuid : std::string()));
      fields.push_back(String("GroupPath", claims->GroupPath));
      fields.push_back(String("Profile", claims->Profile));
      fields.push_back(String("Roles", claims->Roles));
    }
  }
  return l.With(std::move(fields));
}

}  // namespace dorvu::log
