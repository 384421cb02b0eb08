// Short retry back-off for the client's tests, so that a test of retries
// does not wait out the real units.
#pragma once

#include <chrono>

#include "s3client/retry.h"

namespace dorvu::s3::testing {

// Sets the back-off unit and cap while it lives; on its end puts them and
// the retry count back as they were when it was made.
class ShortRetries {
 public:
  ShortRetries(std::chrono::nanoseconds unit, std::chrono::nanoseconds cap) {
    DefaultRetryUnit = unit;
    DefaultRetryCap = cap;
  }
  ~ShortRetries() {
    DefaultRetryUnit = savedUnit_;
    DefaultRetryCap = savedCap_;
    MaxRetry = savedMax_;
  }
  ShortRetries(const ShortRetries&) = delete;
  ShortRetries& operator=(const ShortRetries&) = delete;

 private:
  const std::chrono::nanoseconds savedUnit_ = DefaultRetryUnit.load();
  const std::chrono::nanoseconds savedCap_ = DefaultRetryCap.load();
  const int savedMax_ = MaxRetry.load();
};

}  // namespace dorvu::s3::testing
