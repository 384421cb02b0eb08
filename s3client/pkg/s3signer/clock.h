// The signing clock and the time forms the signers print.
//
// Signers take the clock as an argument so that tests can fix the time;
// SystemClock() is the real one. All functions are safe to call from any
// number of threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dorvu::s3::s3signer {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

// The system's clock.
const Clock& SystemClock();

// "20130524T000000Z": the request timestamp in UTC.
std::string Timestamp(TimePoint t);
// "20130524": the date part of the timestamp.
std::string DateStamp(TimePoint t);
// "Fri, 24 May 2013 00:00:00 GMT": the HTTP date in UTC.
std::string HttpDate(TimePoint t);
// Whole seconds since the Unix epoch.
int64_t UnixSeconds(TimePoint t);

}  // namespace dorvu::s3::s3signer
