/*
 * Turns operand lists into one dated line, writes it to a stream and, for the fatal forms, ends
 * the process. Each logging call joins its operands, passes the result to WriteLine and, if fatal,
 * goes on to ExitProcess. The stream, the exit hook and the mirror sit in one mutex-guarded State
 * that the setters change. Both callbacks are copied under the lock and run after its release, so
 * one that takes the lock again does not deadlock.
 */
#include "common/log/line_logger.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

namespace dorvu::log {
namespace {

struct State {
  std::mutex mu;
  std::ostream* out = nullptr;
  std::function<void(int)> exit_fn;
  std::function<void(const std::string&)> mirror;
};

State& state() {
  static State* s = new State();  // never destroyed: usable until the process ends
  return *s;
}

}  // namespace

// fmt gives the shortest text that reads back as the same value: 0.5 becomes "0.5", where
// std::to_string would give "0.500000".
Operand::Operand(double v) : text(fmt::format("{}", v)) {}

std::string JoinPrint(std::initializer_list<Operand> ops) {
  std::string s;
  bool first = true;
  for (const auto& o : ops) {
    if (!first) s += ' ';
    s += o.text;
    first = false;
  }
  return s;
}

std::string JoinSprint(std::initializer_list<Operand> ops) {
  std::string s;
  const Operand* prev = nullptr;
  for (const auto& o : ops) {
    // {"a", 1, 2, "b"} gives "a1 2b": only 1 and 2 are neighbours that are both non-text.
    if (prev && !prev->is_text && !o.is_text) s += ' ';
    s += o.text;
    prev = &o;
  }
  return s;
}

std::string LinePrefix() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The reentrant form is needed because WriteLine builds the prefix before it takes the lock.
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

void WriteLine(const std::string& line) {
  std::string text = LinePrefix() + line;
  if (text.empty() || text.back() != '\n') text += '\n';
  State& s = state();
  std::function<void(const std::string&)> mirror;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.out) {
      *s.out << text;
      s.out->flush();
    } else {
      std::cerr << text;
      std::cerr.flush();
    }
    mirror = s.mirror;
  }
  // The mirror gets the caller's line as passed, without the newline that may have been added
  // above.
  if (mirror) mirror(line);
}

void SetLineMirror(std::function<void(const std::string& line)> mirror) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().mirror = std::move(mirror);
}

void Print(std::initializer_list<Operand> ops) { WriteLine(JoinPrint(ops)); }

void Fatal(std::initializer_list<Operand> ops) {
  WriteLine(JoinSprint(ops));
  ExitProcess(1);
}

void Fatalln(std::initializer_list<Operand> ops) {
  WriteLine(JoinPrint(ops));
  ExitProcess(1);
}

void SetLineOutput(std::ostream* out) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().out = out;
}

void SetExitFunction(std::function<void(int)> exit_fn) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().exit_fn = std::move(exit_fn);
}

void ExitProcess(int status) {
  std::function<void(int)> fn;
  {
    std::lock_guard<std::mutex> lock(state().mu);
    fn = state().exit_fn;
  }
  if (fn) {
    fn(status);
  }
  // _exit flushes neither C++ streams nor stdio buffers, so buffered output would be lost without
  // these calls. They are also reached when the hook returns.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Background tasks (RPC, registry) may still run: leave without running
  // static destructors under their feet.
  _exit(status);
}

}  // namespace dorvu::log
