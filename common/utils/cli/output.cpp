#include "common/utils/cli/output.h"

#include <iostream>

namespace dorvu::cli {
namespace {

std::ostream*& OutPtr() {
  static std::ostream* p = nullptr;
  return p;
}
std::ostream*& ErrPtr() {
  static std::ostream* p = nullptr;
  return p;
}

// Writes the fraction of v / 10^prec into the end of buf, dropping trailing
// zeros; returns the new start and v / 10^prec.
size_t FormatFrac(char* buf, size_t w, uint64_t v, int prec, uint64_t* rest) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  *rest = v;
  return w;
}

size_t FormatInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

std::ostream& Out() { return OutPtr() ? *OutPtr() : std::cout; }
std::ostream& Err() { return ErrPtr() ? *ErrPtr() : std::cerr; }

void SetStreams(std::ostream* out, std::ostream* err) {
  OutPtr() = out;
  ErrPtr() = err;
}

void Println(std::initializer_list<log::Operand> ops) {
  Out() << log::JoinPrint(ops) << '\n';
  Out().flush();
}

void PrintErrln(std::initializer_list<log::Operand> ops) {
  Err() << log::JoinPrint(ops) << '\n';
  Err().flush();
}

void PrintErr(const std::string& text) {
  Err() << text;
  Err().flush();
}

void Abort(const Error& err) {
  Err() << err.Message() << '\n';
  Err().flush();
  log::ExitProcess(2);
}

std::string DurationText(std::chrono::nanoseconds d) {
  char buf[32];
  size_t w = sizeof buf;
  int64_t n = d.count();
  bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u < 1000000000ULL) {
    // Below one second: ns, µs or ms with a fraction.
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < 1000ULL) {
      buf[--w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      // The micro sign, U+00B5, in UTF-8.
      buf[--w] = static_cast<char>(0xb5);
      buf[--w] = static_cast<char>(0xc2);
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    w = FormatFrac(buf, w, u, prec, &u);
    w = FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = FormatFrac(buf, w, u, 9, &u);
    w = FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FormatInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace dorvu::cli
