#include "common/log/process_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/buildinfo.h"
#include "common/config/datadir.h"
#include "common/config/startup.h"
#include "common/log/capture.h"
#include "common/log/line_logger.h"
#include "common/log/rolling_file.h"

namespace dorvu::log {

namespace {

int& KeptFd() {
  static int fd = -1;
  return fd;
}

}  // namespace

int KeptStdOut() { return KeptFd(); }

ProcessLoggerSetup CurrentSetup() {
  ProcessLoggerSetup s;
  s.log_config = common::LogConfig;
  s.level = static_cast<Level>(common::LogLevel);
  s.capture_stdout = common::LogCaptureStdOut;
  s.data_dir = config::VarloConfigDir;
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
        static std::thread* capture = nullptr;
        capture = new std::thread([fd = fds[0], logger] { RunCapture(fd, logger); });
        (void)capture;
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

}  // namespace dorvu::log
