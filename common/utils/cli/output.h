// The tool's output writers: direct lines on standard output, the command
// printer on standard error, aborts (exit status 2), and the duration text of
// the time report.
//
// Streams can be replaced by tests (SetStreams); replace them only while no
// other thread writes. Writing is not synchronised beyond what iostreams give.
#pragma once

#include <chrono>
#include <initializer_list>
#include <ostream>
#include <string>

#include "common/error.h"
#include "common/log/line_logger.h"

namespace dorvu::cli {

std::ostream& Out();
std::ostream& Err();
// nullptr restores the process streams.
void SetStreams(std::ostream* out, std::ostream* err);

// Direct line: operands joined with single blanks, then a newline, on Out().
void Println(std::initializer_list<log::Operand> ops);
// Command printer, line form: the same on Err().
void PrintErrln(std::initializer_list<log::Operand> ops);
// Command printer, plain text on Err().
void PrintErr(const std::string& text);

// Abort: the error's text on standard error, then exit status 2 at once.
[[noreturn]] void Abort(const Error& err);

// A duration as text: "0s", "2.5s", "1m30s", "1h0m3.1s", "1.234567ms",
// "12µs", "80ns".
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace dorvu::cli
