// Shared fixtures of the signer tests: the published example keys and a clock
// fixed at a given instant.
#pragma once

#include <chrono>
#include <string>

#include "s3client/pkg/http/header.h"
#include "s3client/pkg/s3signer/clock.h"

namespace dorvu::s3::s3signer::testing {

inline constexpr const char* kAccessKey = "AKIAIOSFODNN7EXAMPLE";
inline constexpr const char* kSecretKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

class FixedClock final : public Clock {
 public:
  explicit FixedClock(int64_t unix_seconds) : t_(std::chrono::seconds(unix_seconds)) {}
  TimePoint Now() const override { return t_; }

 private:
  TimePoint t_;
};

// 2013-05-24 00:00:00 UTC.
inline constexpr int64_t kExampleTime = 1369353600;

inline http::Request MakeRequest(std::string method, const std::string& url) {
  http::Request req;
  req.method = std::move(method);
  Result<http::URL> u = http::ParseURL(url);
  if (u.ok()) req.url = *u;
  return req;
}

}  // namespace dorvu::s3::s3signer::testing
