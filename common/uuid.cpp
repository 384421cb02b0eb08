#include "common/uuid.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace dorvu {

std::string NewUuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

std::string TimeUuidText(uint64_t time, uint16_t clock_seq, uint64_t node) {
  // Written digit by digit: a span on every call makes one of these, and the
  // formatted print cost more than the rest of the identifier.
  std::string text(36, '-');
  auto hex = [&text](size_t at, uint64_t v, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i, v >>= 4) text[at + static_cast<size_t>(i)] = kDigits[v & 0xf];
  };
  hex(0, time & 0xffffffff, 8);
  hex(9, (time >> 32) & 0xffff, 4);
  hex(14, ((time >> 48) & 0x0fff) | 0x1000, 4);
  hex(19, (clock_seq & 0x3fff) | 0x8000, 4);
  hex(24, node & 0xffffffffffffULL, 12);
  return text;
}

namespace {

// The clock sequence and the node of this process's identifiers.
struct TimeUuidSeed {
  uint16_t clock_seq = 0;
  uint64_t node = 0;
};

TimeUuidSeed DrawSeed() {
  unsigned char raw[8] = {};
  for (size_t got = 0; got < sizeof raw;) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // No kernel generator: a distinct seed still comes from the clock's
      // finest digits.
      uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      for (unsigned char& b : raw) b = static_cast<unsigned char>(t >>= 5);
      break;
    }
    got += static_cast<size_t>(n);
  }
  TimeUuidSeed s;
  s.clock_seq = static_cast<uint16_t>(raw[0] | raw[1] << 8);
  for (int i = 2; i < 8; ++i) s.node = s.node << 8 | raw[i];
  s.node |= 0x010000000000ULL;  // the multicast bit of the node's first byte
  return s;
}

// 100 ns steps between 1582-10-15 and 1970-01-01.
constexpr uint64_t kGregorianOffset = 0x01b21dd213814000ULL;

}  // namespace

std::string NewTimeUuid() {
  static const TimeUuidSeed seed = DrawSeed();
  static std::atomic<uint64_t> last{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  uint64_t now =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100) +
      kGregorianOffset;
  // Strictly increasing: a second identifier within the same 100 ns step,
  // or after the clock stepped back, takes the next step.
  uint64_t prev = last.load(std::memory_order_relaxed);
  uint64_t t;
  do {
    t = now > prev ? now : prev + 1;
  } while (!last.compare_exchange_weak(prev, t, std::memory_order_relaxed));
  return TimeUuidText(t, seed.clock_seq, seed.node);
}

}  // namespace dorvu
