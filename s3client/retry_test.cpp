/*
 * Checks the back-off arithmetic, the hand-out of attempts and the retry predicates against fixed
 * expectations. Waits without jitter are compared exactly, jittered ones by their bounds, and each
 * test draws from a random source that it seeded itself. The timer tests run on waits of
 * microseconds or less, or on an hour-long one that only a cancel can end in time. The
 * process-wide settings are not touched, since unit, cap and attempt count are passed in.
 */
#include "s3client/retry.h"

#include <gtest/gtest.h>

#include <thread>

#include "s3client/error_response.h"
#include "s3client/transport.h"

namespace dorvu::s3 {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(BackoffTest, BoundsAndCapForEveryAttempt) {
  lockedRandSource random(42);
  const nanoseconds unit = seconds(1), cap = seconds(30);
  // Without jitter the waits are exact: 1, 2, 4, 8, 16, then the cap for
  // every later attempt, however large (no overflow).
  const int64_t want[] = {1, 2, 4, 8, 16, 30, 30};
  for (int64_t i = 0; i < 7; ++i) EXPECT_EQ(exponentialBackoffWait(i, unit, cap, 0.0, random), seconds(want[i]));
  // One second is 10^9 ns, so 2^33 of them still fit in an int64_t (about 8.59e18) while 2^34 do
  // not; 62 to 64 lie around the width of the shifted integer itself.
  for (int64_t attempt : std::initializer_list<int64_t>{33, 34, 62, 63, 64, 1000, INT64_MAX}) {
    EXPECT_EQ(exponentialBackoffWait(attempt, unit, cap, 0.0, random), cap) << attempt;
    nanoseconds w = exponentialBackoffWait(attempt, unit, cap, 1.0, random);
    EXPECT_GT(w.count(), 0);
    EXPECT_LE(w, cap);
  }
  // With full jitter each wait lies in (0, ceiling].
  for (int round = 0; round < 200; ++round) {
    for (int64_t i = 0; i < 8; ++i) {
      // The cap takes over at i = 5, where 32 s is cut to 30 s.
      nanoseconds ceiling = std::min<nanoseconds>(unit * (int64_t{1} << i), cap);
      nanoseconds w = exponentialBackoffWait(i, unit, cap, 1.0, random);
      EXPECT_GT(w.count(), 0);
      EXPECT_LE(w, ceiling);
    }
  }
  // The jitter is clamped to 0..1.
  EXPECT_EQ(exponentialBackoffWait(2, unit, cap, -3.0, random), seconds(4));
  // A jitter of 7 taken as it stands could subtract up to 28 s from the 4 s wait and turn it
  // negative.
  nanoseconds clamped = exponentialBackoffWait(2, unit, cap, 7.0, random);
  EXPECT_GT(clamped.count(), 0);
  EXPECT_LE(clamped, seconds(4));
  // A unit large enough to overflow on its own is capped too.
  EXPECT_EQ(exponentialBackoffWait(3, nanoseconds(INT64_MAX / 2), cap, 0.0, random), cap);
}

// Equal seeds give equal waits only while both sources are drawn from in step, so each round
// computes one wait from each.
TEST(BackoffTest, SeededSourceRepeats) {
  lockedRandSource a(7), b(7);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(exponentialBackoffWait(i, seconds(1), seconds(30), 1.0, a),
              exponentialBackoffWait(i, seconds(1), seconds(30), 1.0, b));
  }
  a.Seed(9);
  b.Seed(9);
  EXPECT_EQ(a.Int63(), b.Int63());
  for (int i = 0; i < 1000; ++i) {
    // The range excludes 1.0: a full-jitter share of exactly 1 would leave a wait of zero, which
    // the bounds test rejects.
    double f = a.Float64();
    EXPECT_GE(f, 0.0);
    EXPECT_LT(f, 1.0);
  }
}

TEST(RetryTimerTest, HandsOutAttemptsAndEndsOnCancel) {
  lockedRandSource random(1);
  retryTimer timer(3, nanoseconds(1000), nanoseconds(5000), 1.0, random);
  auto ctx = context::Background();
  EXPECT_EQ(timer.Next(ctx).number, 1);
  EXPECT_EQ(timer.Next(ctx).number, 2);
  EXPECT_EQ(timer.Next(ctx).number, 3);
  EXPECT_EQ(timer.Next(ctx).number, 0);  // used up, without a final wait

  // A long wait ends as soon as the context is cancelled from another thread.
  retryTimer slow(5, std::chrono::hours(1), std::chrono::hours(1), 0.0, random);
  auto [cctx, cancel] = context::Background().WithCancel();
  EXPECT_EQ(slow.Next(cctx).number, 1);
  // The init-capture gives the thread its own copy of the cancel function. The cancel may land
  // before or during the wait in Next(), and both orders must give the same result.
  std::thread canceller([cancel = cancel] { cancel(); });
  retryTimer::Attempt a = slow.Next(cctx);
  canceller.join();
  // Number 0 also marks a used-up timer, but four of the five attempts are left here, so the error
  // has to name the cancel.
  EXPECT_EQ(a.number, 0);
  EXPECT_TRUE(a.err.Is(context::Canceled()));

  // The continuous form never runs out.
  retryTimer forever = retryTimer::Continuous(nanoseconds(1), nanoseconds(10), 1.0, random);
  // Fifty attempts run past the exponent limit of 30 that the continuous form keeps.
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(forever.Next(ctx).number, i);
}

TEST(RetryableTest, ErrorsCodesAndStatuses) {
  auto url_error = [](TransportErrorKind kind, std::string text) {
    return Error::From(URLError("Get", "http://127.0.0.1:1/b/", kind, Error::New(std::move(text))));
  };
  struct Case {
    Error err;
    bool want;
  };
  // Kind and text both matter: the two kOther rows differ only in their message, while the bare
  // "i/o timeout" is refused because it is not wrapped in a URLError.
  const Case cases[] = {
      {url_error(TransportErrorKind::kNetwork, "connection refused"), true},
      {url_error(TransportErrorKind::kDNS, "no such host"), true},
      {url_error(TransportErrorKind::kTimeout, "i/o timeout"), true},
      {url_error(TransportErrorKind::kTLSHandshakeTimeout, "TLS handshake timeout"), true},
      {url_error(TransportErrorKind::kConnectionClosed, "Connection closed by foreign host x. Retry again."), true},
      {url_error(TransportErrorKind::kOther, "read: connection timed out"), true},
      {url_error(TransportErrorKind::kOther, "something else"), false},
      {url_error(TransportErrorKind::kTLS, "certificate verify failed"), false},
      {url_error(TransportErrorKind::kCanceled, "context canceled"), false},
      {url_error(TransportErrorKind::kRedirect, "stopped after 5 redirects"), false},
      {Error::New("i/o timeout"), false},  // not the failure of an exchange
      {context::Canceled(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isHTTPReqErrorRetryable(c.err), c.want) << c.err.Message();

  for (const char* code : {"RequestError", "RequestTimeout", "Throttling", "ThrottlingException",
                           "RequestLimitExceeded", "RequestThrottled", "InternalError", "ExpiredToken",
                           "ExpiredTokenException", "SlowDown"}) {
    EXPECT_TRUE(isS3CodeRetryable(code)) << code;
  }
  EXPECT_FALSE(isS3CodeRetryable("AccessDenied"));
  // Codes are matched with their case, so "SlowDown" is retried and "slowdown" is not.
  EXPECT_FALSE(isS3CodeRetryable("slowdown"));
  for (int s : {429, 500, 502, 503}) EXPECT_TRUE(isHTTPStatusRetryable(s));
  // 501 and 504 show that the retried statuses are a list and not the whole 5xx range.
  for (int s : {200, 400, 403, 404, 501, 504}) EXPECT_FALSE(isHTTPStatusRetryable(s));
}

}  // namespace
}  // namespace dorvu::s3
