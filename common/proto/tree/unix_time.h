// Seconds since the Unix epoch as a nanosecond time point, clamped to the
// range of 64-bit nanoseconds instead of overflowing. Internal to the tree
// helpers and encoders.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace tree::internal {

inline std::chrono::sys_time<std::chrono::nanoseconds> UnixSecondsClamped(int64_t seconds) {
  constexpr int64_t kNanos = 1'000'000'000;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t ns;
  if (seconds > kMax / kNanos) {
    ns = kMax;
  } else if (seconds < kMin / kNanos) {
    ns = kMin;
  } else {
    ns = seconds * kNanos;
  }
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ns));
}

}  // namespace tree::internal
