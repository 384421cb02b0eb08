// The process logger: one structured logger per process, built on the first
// call of Logger() from the logging switches of common/buildinfo.h (LogConfig,
// LogLevel, LogCaptureStdOut), never rebuilt and never destroyed.
//
// Console mode (any LogConfig but "production"): console lines on the standard
// output as it was when the logger was built; at level debug, entries of level
// error and above carry a stack trace. Production mode: JSON records written
// to that standard output, to the log service (the log syncer) and to the
// rolling file "logs/varlo.log" of the data directory, in that order.
//
// The tool's line logger keeps writing to standard error; its lines are also
// copied into the process logger at level debug. When LogCaptureStdOut is set,
// the standard output is replaced by a pipe whose lines the capture task logs.
//
// Thread-safe: the first calls from several threads build one logger.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/context/context.h"
#include "common/log/logger.h"

namespace dorvu::log {

inline constexpr const char* kLogServiceName = "varlo.grpc.log";

// What the process logger is built from.
struct ProcessLoggerSetup {
  std::string log_config;
  Level level = Level::kInfo;
  bool capture_stdout = false;
  std::string data_dir;
  // Makes the writer that forwards records to the log service (production).
  std::function<std::shared_ptr<LineWriter>()> make_syncer;
};

// The setup from the process-wide switches and data directory.
ProcessLoggerSetup CurrentSetup();

// Builds a logger as the first Logger() call does, with its side effects on
// the process (line-logger copy, standard-output capture). Called once per
// process by Logger(); tests call it in a child process.
StructuredLogger BuildProcessLogger(const ProcessLoggerSetup& setup);

// The process logger (built on first use).
StructuredLogger Logger();

// The process logger decorated for a request context (see ContextLogger).
StructuredLogger Logger(const context::Context& ctx);

// `base` decorated with what the context tells, without changing `base`:
//  - named after the service name of the context (when not empty), wrapped in
//    the context's logging colour when that is not 0 and `production` is false;
//  - "OperationUuid" (and "OperationLabel" when not empty) when the context
//    has an operation id;
//  - in production, the log context filler: "SpanRootUuid", "SpanParentUuid",
//    "SpanUuid" from the span, then "RemoteAddress", "UserAgent",
//    "ContentType", "HttpProtocol" from the request metadata, each when present,
//    then, when the context holds identity claims, "UserName", "UserUuid"
//    (empty when the subject does not decode), "GroupPath", "Profile", "Roles".
StructuredLogger ContextLogger(const StructuredLogger& base, bool production, const context::Context& ctx);

// The descriptor of the standard output kept when the process logger was
// built (-1 before).
int KeptStdOut();

}  // namespace dorvu::log
