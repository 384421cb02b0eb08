/*
 * Paces repeated requests and decides which failures deserve another try. A retryTimer hands out
 * numbered attempts: after the first, Next waits until the previous attempt's start plus a
 * back-off with random jitter, using sleepUntil, which a canceled or expired context cuts short.
 * As the wait is measured from the start, a slow attempt uses up part or all of it. The three
 * predicates sort transport errors, S3 codes and HTTP statuses and share no state with the timer.
 */
#include "s3client/retry.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

#include "s3client/transport.h"

namespace dorvu::s3 {

using std::chrono::nanoseconds;

nanoseconds exponentialBackoffWait(int64_t attempt, nanoseconds unit, nanoseconds cap, double jitter,
                                   lockedRandSource& random) {
  jitter = std::clamp(jitter, 0.0, 1.0);
  if (unit.count() < 0) unit = nanoseconds(0);
  if (cap.count() < 0) cap = nanoseconds(0);
  if (attempt < 0) attempt = 0;
  // unit * 2^attempt without overflow: cap as soon as the product would pass it.
  nanoseconds sleep = cap;
  // With unit 200ms and cap 1s, attempt 2 gives 800ms, since 200 is within 1000 / 4 = 250; attempt
  // 3 keeps the cap, since 1000 / 8 = 125 is less than 200.
  if (attempt < 63 && unit.count() <= (cap.count() >> attempt)) sleep = nanoseconds(unit.count() << attempt);
  sleep = std::min(sleep, cap);
  if (jitter != 0.0 && sleep.count() > 0) {
    // Jitter can only shorten the wait: with 0.5, an 800ms wait ends up above 400ms and at most
    // 800ms.
    double cut = random.Float64() * static_cast<double>(sleep.count()) * jitter;
    sleep -= nanoseconds(static_cast<int64_t>(cut));
  }
  return sleep;
}

retryTimer::retryTimer(int maxRetry, nanoseconds unit, nanoseconds cap, double jitter, lockedRandSource& random)
    : max_(std::max(maxRetry, 0)), unit_(unit), cap_(cap), jitter_(std::clamp(jitter, 0.0, 1.0)), random_(&random) {}

retryTimer retryTimer::Continuous(nanoseconds unit, nanoseconds cap, double jitter, lockedRandSource& random) {
  retryTimer t(0, unit, cap, jitter, random);
  // Set after construction because the constructor raises negative limits to 0; -1 marks a timer
  // without a limit.
  t.max_ = -1;
  return t;
}

nanoseconds retryTimer::waitAfter(int64_t index) {
  // Starts one doubling further than a limited timer, so the first wait is up to twice the unit,
  // and the exponent stops at 30.
  if (max_ < 0) return exponentialBackoffWait(std::min<int64_t>(index + 1, 30), unit_, cap_, jitter_, *random_);
  return exponentialBackoffWait(index, unit_, cap_, jitter_, *random_);
}

retryTimer::Attempt retryTimer::Next(const context::Context& ctx) {
  if (max_ >= 0 && handed_ >= max_) return {};
  if (handed_ > 0) {
    // The wait after the previous attempt, counted from that attempt's start
    // (drawn only now: a request that succeeds at once draws nothing).
    if (Error e = sleepUntil(ctx, started_ + waitAfter(handed_ - 1))) return {0, e};
  } else if (ctx.Done()) {
    return {0, ctx.Err()};
  }
  started_ = std::chrono::steady_clock::now();
  ++handed_;
  return {handed_, Error()};
}

Error sleepUntil(const context::Context& ctx, std::chrono::steady_clock::time_point until) {
  if (ctx.Done()) return ctx.Err();
  if (std::chrono::steady_clock::now() >= until) return Error();
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool canceled = false;
  };
  // Shared with the callback, so its mutex and flag stay alive even if the callback runs late.
  auto w = std::make_shared<Waiter>();
  context::DoneRegistration reg = ctx.OnCancel([w] {
    std::lock_guard<std::mutex> l(w->mu);
    w->canceled = true;
    w->cv.notify_all();
  });
  // A deadline of the context ends the wait too.
  auto limit = until;
  bool deadline_first = false;
  if (auto d = ctx.Deadline()) {
    // The deadline is read on context::Clock, so the time left is carried over to the steady
    // clock.
    auto left = *d - context::Clock::now();
    auto at = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
    if (at < limit) {
      limit = at;
      deadline_first = true;
    }
  }
  std::unique_lock<std::mutex> l(w->mu);
  w->cv.wait_until(l, limit, [&] { return w->canceled; });
  l.unlock();
  if (ctx.Done()) return ctx.Err();
  // Covers a deadline that has passed before the context itself reports being done.
  if (deadline_first && std::chrono::steady_clock::now() >= limit) return context::DeadlineExceeded();
  return Error();
}

bool isHTTPReqErrorRetryable(const Error& err) {
  const auto* u = err.As<URLError>();
  if (u == nullptr) return false;
  switch (u->kind) {
    case TransportErrorKind::kNetwork:
    case TransportErrorKind::kDNS:
    case TransportErrorKind::kTimeout:
    case TransportErrorKind::kTLSHandshakeTimeout:
    case TransportErrorKind::kConnectionClosed:
      return true;
    case TransportErrorKind::kCanceled:
    case TransportErrorKind::kRedirect:
    case TransportErrorKind::kTLS:
      return false;
    case TransportErrorKind::kOther:
      break;
  }
  // Errors of kind kOther are judged by their text.
  std::string text = err.Message();
  for (std::string_view s : {"Connection closed by foreign host", "i/o timeout", "connection timed out"}) {
    if (text.find(s) != std::string::npos) return true;
  }
  return false;
}

bool isS3CodeRetryable(std::string_view s3Code) {
  static constexpr std::array<std::string_view, 10> kCodes = {
      "RequestError", "RequestTimeout", "Throttling", "ThrottlingException", "RequestLimitExceeded",
      "RequestThrottled", "InternalError", "ExpiredToken", "ExpiredTokenException", "SlowDown"};
  return std::find(kCodes.begin(), kCodes.end(), s3Code) != kCodes.end();
}

bool isHTTPStatusRetryable(int httpStatusCode) {
  return httpStatusCode == 429 || httpStatusCode == 500 || httpStatusCode == 502 || httpStatusCode == 503;
}

}  // namespace dorvu::s3
