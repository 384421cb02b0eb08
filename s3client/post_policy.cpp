/*
 * Collects the conditions of a form upload and writes them as the JSON policy document. The text
 * setters run through addField(), which records a value twice: as a condition in the policy and as
 * a form field for the browser. The expiry and the length range are kept in members of their own
 * and join the document when marshalJSON() builds it. The document is built afresh on each call,
 * so Base64 text taken earlier does not follow later changes.
 */
#include "s3client/post_policy.h"

#include <ctime>

#include <fmt/format.h>

#include "s3client/error_response.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/s3utils/utils.h"

namespace dorvu::s3 {

namespace {

bool blank(std::string_view s) { return s3utils::TrimSpace(s).empty(); }

}  // namespace

Error PostPolicy::SetExpires(TimePoint t) {
  // The zero time stands for "not set", which is also how PresignedPostPolicy recognises a policy
  // without expiry.
  if (t == TimePoint{}) return ErrInvalidArgument("No expiry time set.");
  expiration = t;
  return Error();
}

Error PostPolicy::addField(std::string_view matchType, std::string field, std::string_view value,
                           const char* emptyMessage) {
  if (blank(value)) return ErrInvalidArgument(emptyMessage);
  // The condition comes first, so a refusal leaves the form data untouched. The name is still
  // needed here and is moved away only on the next line. The value is kept untrimmed; only the
  // test for blank text trims.
  if (Error e = addNewPolicy({std::string(matchType), "$" + field, std::string(value)})) return e;
  formData[std::move(field)] = std::string(value);
  return Error();
}

Error PostPolicy::SetKey(std::string_view key) { return addField("eq", "key", key, "Object name is empty."); }

Error PostPolicy::SetKeyStartsWith(std::string_view keyStartsWith) {
  return addField("starts-with", "key", keyStartsWith, "Object prefix is empty.");
}

Error PostPolicy::SetBucket(std::string_view bucketName) {
  return addField("eq", "bucket", bucketName, "Bucket name is empty.");
}

Error PostPolicy::SetContentType(std::string_view contentType) {
  return addField("eq", "Content-Type", contentType, "No content type specified.");
}

Error PostPolicy::SetContentLengthRange(int64_t min, int64_t max) {
  if (min > max) return ErrInvalidArgument("Minimum limit is larger than maximum limit.");
  if (min < 0) return ErrInvalidArgument("Minimum limit cannot be negative.");
  contentLengthRange.min = min;
  contentLengthRange.max = max;
  return Error();
}

Error PostPolicy::SetSuccessStatusAction(std::string_view status) {
  return addField("eq", "success_action_status", status, "Status is empty");
}

Error PostPolicy::SetUserMetadata(std::string_view key, std::string_view value) {
  if (blank(key)) return ErrInvalidArgument("Key is empty");
  // The key "color" gives the condition "$x-amz-meta-color" and the form field "x-amz-meta-color".
  return addField("eq", "x-amz-meta-" + std::string(key), value, "Value is empty");
}

// Adds to the policy alone; a caller who goes around addField() has to fill formData itself. Only
// empty parts are refused here, not blank ones.
Error PostPolicy::addNewPolicy(policyCondition policyCond) {
  if (policyCond.matchType.empty() || policyCond.condition.empty() || policyCond.value.empty()) {
    return ErrInvalidArgument("Policy fields are empty.");
  }
  conditions.push_back(std::move(policyCond));
  return Error();
}

std::string policyJSONString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20 || ch == 0x7f) {
          out += fmt::format("\\u{:04x}", ch);
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  out += '"';
  return out;
}

std::string policyTime(PostPolicy::TimePoint t) {
  using namespace std::chrono;
  // Rounds down, also before 1970, so the remainder is never negative: half a second before the
  // epoch gives second -1 and 500 ms.
  auto secs = floor<seconds>(t);
  int64_t millis = duration_cast<milliseconds>(t - secs).count();  // cut, not rounded
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (millis != 0) {
    // Padding to three digits keeps the place value: 50 ms becomes "050" and then ".05", where an
    // unpadded "50" would end as ".5". Since millis is not zero, the loop that strips zeros stops
    // before the text is empty.
    std::string frac = fmt::format("{:03d}", millis);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

std::string PostPolicy::marshalJSON() const {
  std::string expirationStr = "\"expiration\":\"" + policyTime(expiration) + "\"";
  std::vector<std::string> entries;
  for (const policyCondition& c : conditions) {
    entries.push_back("[" + policyJSONString(c.matchType) + "," + policyJSONString(c.condition) + "," +
                      policyJSONString(c.value) + "]");
  }
  // The range 0..0 is the default and produces no condition.
  if (contentLengthRange.min != 0 || contentLengthRange.max != 0) {
    entries.push_back(
        fmt::format("[\"content-length-range\", {}, {}]", contentLengthRange.min, contentLengthRange.max));
  }
  std::string out = "{" + expirationStr;
  if (!entries.empty()) {
    out += ",\"conditions\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) out += ",";
      out += entries[i];
    }
    out += "]";
  }
  return out + "}";
}

std::string PostPolicy::String() const { return marshalJSON(); }

std::string PostPolicy::base64() const { return digest::Base64(marshalJSON()); }

}  // namespace dorvu::s3
