// The line logger of the command-line tool: one line per message on standard
// error, prefixed with the local date and time ("2006/01/02 15:04:05 ").
//
//   Print      joins the operands' texts with single blanks;
//   Fatal      concatenates them, with a blank only between two adjacent
//              operands neither of which is text, then exits with status 1;
//   Fatalln    joins them with single blanks, then exits with status 1.
//
// The output stream and the exit function can be replaced by tests. Thread-safe
// for writing; replace the output only while no other thread logs.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>

#include "common/error.h"

namespace dorvu::log {

// One value handed to the line logger, already turned into text. `is_text`
// records whether it was a text value, which decides the blanks of Fatal.
struct Operand {
  std::string text;
  bool is_text = false;

  Operand(const std::string& s) : text(s), is_text(true) {}  // NOLINT
  Operand(const char* s) : text(s ? s : ""), is_text(true) {}  // NOLINT
  Operand(std::string_view s) : text(s), is_text(true) {}  // NOLINT
  Operand(const Error& e) : text(e.Message()) {}  // NOLINT
  Operand(bool b) : text(b ? "true" : "false") {}  // NOLINT
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Operand(T v) : text(std::to_string(v)) {}  // NOLINT
  Operand(double v);  // NOLINT
  static Operand Value(std::string text) {
    Operand o("");
    o.text = std::move(text);
    o.is_text = false;
    return o;
  }
};

// How operands are joined.
std::string JoinPrint(std::initializer_list<Operand> ops);  // blanks between all
std::string JoinSprint(std::initializer_list<Operand> ops);  // blanks between non-texts only

// Local date-time prefix, "2006/01/02 15:04:05 ".
std::string LinePrefix();

void Print(std::initializer_list<Operand> ops);
[[noreturn]] void Fatal(std::initializer_list<Operand> ops);
[[noreturn]] void Fatalln(std::initializer_list<Operand> ops);

// Writes one already-joined line with the prefix.
void WriteLine(const std::string& line);

// Also hands every line (without its prefix) to `mirror`, after it was
// written to the output; the structured logger uses this to keep a copy of
// the tool's lines. The output itself is never replaced. nullptr removes it.
void SetLineMirror(std::function<void(const std::string& line)> mirror);

// Test seams.
void SetLineOutput(std::ostream* out);  // nullptr: standard error
// Replaces the process exit used by the fatal forms; the function must not
// return (throwing from it is allowed in tests).
void SetExitFunction(std::function<void(int)> exit_fn);
[[noreturn]] void ExitProcess(int status);

}  // namespace dorvu::log
