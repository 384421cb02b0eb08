// lockedRandSource: one seedable pseudo-random source shared by every request
// of a client (the back-off jitter). Thread-safe: each draw and each reseed
// runs under the source's own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace dorvu::s3 {

class lockedRandSource {
 public:
  explicit lockedRandSource(int64_t seed) : src_(static_cast<uint64_t>(seed)) {}

  // A non-negative 63-bit number.
  int64_t Int63();
  void Seed(int64_t seed);
  // A number in [0, 1).
  double Float64();

 private:
  std::mutex lk_;
  std::mt19937_64 src_;
};

}  // namespace dorvu::s3
