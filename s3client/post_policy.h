// PostPolicy: the conditions of one browser form upload (POST object), which
// Client::PresignedPostPolicy signs and turns into the target URL and the form
// fields the browser sends. The policy document is JSON; every text in it is
// written as one escaped JSON string, so no value can add or widen a
// condition, and the expiration is always written in UTC.
//
// Not thread-safe: a policy is a plain value used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace dorvu::s3 {

// One condition: match type ("eq", "starts-with"), form field with its
// leading "$" ("$key"), and value.
struct policyCondition {
  std::string matchType;
  std::string condition;
  std::string value;
};

class PostPolicy {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // A new policy: no expiration (the zero time, TimePoint{}), no conditions,
  // the range 0..0 and an empty form-data table.
  PostPolicy() = default;

  // Each setter changes nothing when it answers an error.
  Error SetExpires(TimePoint t);
  Error SetKey(std::string_view key);
  Error SetKeyStartsWith(std::string_view keyStartsWith);
  Error SetBucket(std::string_view bucketName);
  Error SetContentType(std::string_view contentType);
  Error SetContentLengthRange(int64_t min, int64_t max);
  Error SetSuccessStatusAction(std::string_view status);
  Error SetUserMetadata(std::string_view key, std::string_view value);

  // The policy document, as text and as bytes, and in standard Base64.
  std::string String() const;
  std::string marshalJSON() const;
  std::string base64() const;

  Error addNewPolicy(policyCondition policyCond);

  TimePoint expiration{};
  std::vector<policyCondition> conditions;
  struct {
    int64_t min = 0;
    int64_t max = 0;
  } contentLengthRange;
  std::map<std::string, std::string> formData;

 private:
  // The condition [matchType, "$" + field, value] and the form field of that
  // name; refused with emptyMessage when the value is blank.
  Error addField(std::string_view matchType, std::string field, std::string_view value, const char* emptyMessage);
};

// "2026-12-31T16:31:38.5Z": the time in UTC, the fraction cut to three digits
// with trailing zeros removed (none when it is zero).
std::string policyTime(PostPolicy::TimePoint t);

// `s` between double quotes, with quotes, backslashes and control characters
// escaped as JSON requires.
std::string policyJSONString(std::string_view s);

}  // namespace dorvu::s3
