// Retry rules of the request pipeline: the attempt budget, the jittered
// exponential back-off, and which failures, S3 codes and HTTP statuses are
// retried.
//
// The process-wide settings are atomics: an embedding program (or a test)
// may change them at any time; a request reads them once when it starts.
// The back-off waits are computed, not run on a timer thread: retryTimer
// hands out attempt numbers and sleeps on the caller's thread until the next
// attempt is due, measured from the start of the previous one. A retryTimer
// belongs to one request; everything else here is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/random.h"

namespace dorvu::s3 {

// Attempts of a request whose body can be replayed. 0 or less makes every
// request fail with an ErrInvalidArgument.
inline std::atomic<int> MaxRetry{10};
// Unit and cap of the back-off.
inline std::atomic<std::chrono::nanoseconds> DefaultRetryUnit{std::chrono::seconds(1)};
inline std::atomic<std::chrono::nanoseconds> DefaultRetryCap{std::chrono::seconds(30)};

// The wait after attempt number `attempt` (0-based): unit * 2^attempt, at
// most `cap` (for any attempt, without overflow), less a random share of up
// to `jitter` (clamped to 0..1) of it drawn from `random`.
std::chrono::nanoseconds exponentialBackoffWait(int64_t attempt, std::chrono::nanoseconds unit,
                                                std::chrono::nanoseconds cap, double jitter,
                                                lockedRandSource& random);

// Hands out the attempt numbers 1..maxRetry (or without end for the
// continuous form). Next() returns at once for the first attempt; for later
// ones it waits until exponentialBackoffWait(previous attempt index) has
// passed since the previous attempt was handed out (at once when the attempt
// already took that long). The wait ends early when ctx ends.
class retryTimer {
 public:
  retryTimer(int maxRetry, std::chrono::nanoseconds unit, std::chrono::nanoseconds cap, double jitter,
             lockedRandSource& random);
  // The continuous form: unlimited attempts, the wait after attempt n being
  // exponentialBackoffWait(n + 1) with the exponent limited to 30.
  static retryTimer Continuous(std::chrono::nanoseconds unit, std::chrono::nanoseconds cap, double jitter,
                               lockedRandSource& random);

  // The next attempt number (1-based) once it is due; no value when the
  // attempts are used up; the context's error when it ended while waiting.
  struct Attempt {
    int number = 0;  // 0: no more attempts
    Error err;       // the context's end
  };
  Attempt Next(const context::Context& ctx);

  // The wait that Next() will observe before the given attempt index; for tests.
  std::chrono::nanoseconds waitAfter(int64_t index);

 private:
  int max_;  // < 0: continuous
  std::chrono::nanoseconds unit_, cap_;
  double jitter_;
  lockedRandSource* random_;
  int handed_ = 0;
  std::chrono::steady_clock::time_point started_{};  // of the attempt handed out last
};

// Sleeps until `until` or until ctx ends (then its error).
Error sleepUntil(const context::Context& ctx, std::chrono::steady_clock::time_point until);

// A failed exchange that is worth another attempt: network, name-resolution
// and timeout failures, a TLS handshake timeout, a connection closed by the
// peer. Context ends, TLS verification failures and refused redirects are final.
bool isHTTPReqErrorRetryable(const Error& err);
bool isS3CodeRetryable(std::string_view s3Code);
bool isHTTPStatusRetryable(int httpStatusCode);

}  // namespace dorvu::s3
