/*
 * Serves random draws from one locked 64-bit Mersenne Twister, with Float64 built on Int63.
 */
#include "s3client/random.h"

namespace dorvu::s3 {

int64_t lockedRandSource::Int63() {
  std::lock_guard<std::mutex> l(lk_);
  return static_cast<int64_t>(src_() >> 1);
}

void lockedRandSource::Seed(int64_t seed) {
  std::lock_guard<std::mutex> l(lk_);
  src_.seed(static_cast<uint64_t>(seed));
}

// Takes no lock itself, as Int63 locks and std::mutex is not recursive.
double lockedRandSource::Float64() {
  // 53 random bits: exactly representable, always below 1.
  return static_cast<double>(Int63() >> 10) / static_cast<double>(int64_t{1} << 53);
}

}  // namespace dorvu::s3
