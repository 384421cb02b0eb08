// Presigned URLs and POST policies without a server: the policy document,
// the setter checks, the lifetime rule and the form-field sets by signature.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "s3client/api.h"
#include "s3client/api_internal.h"
#include "s3client/error_response.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/post_policy.h"

namespace dorvu::s3 {
namespace {

using namespace std::chrono;
using TimePoint = PostPolicy::TimePoint;

// 2026-12-31T16:31:38Z plus `ms` milliseconds.
TimePoint At(int ms = 0) { return system_clock::from_time_t(1798734698) + milliseconds(ms); }

// Builds a client for tests that only sign. The region is given, so presigning has no need to ask
// a server for the bucket's location. A failure is recorded and returned as nullptr.
std::shared_ptr<Client> OfflineClient(credentials::SignatureType type, std::string token = "",
                                      std::string endpoint = "127.0.0.1:9") {
  auto creds = credentials::NewStatic("VARLOACCESSKEY", "varlo-secret-key", token, type);
  Result<std::shared_ptr<Client>> c = privateNew(endpoint, creds, false, "us-east-1", BucketLookupPath);
  EXPECT_TRUE(c.ok());
  return c.ok() ? *c : nullptr;
}

TEST(PostPolicyDocumentTest, GoldenDocuments) {
  // With no condition set, the "conditions" member is left out altogether instead of being printed
  // as an empty list.
  PostPolicy none;
  ASSERT_FALSE(none.SetExpires(At()));
  EXPECT_EQ(none.String(), "{\"expiration\":\"2026-12-31T16:31:38Z\"}");

  PostPolicy p;
  ASSERT_FALSE(p.SetExpires(At(500)));
  ASSERT_FALSE(p.SetKey("photos/a.jpg"));
  ASSERT_FALSE(p.SetBucket("varlods1"));
  ASSERT_FALSE(p.SetContentLengthRange(1, 10));
  // The text is compared byte for byte, down to the spaces in the range entry, because the
  // signature is made over the base64 of exactly this text. 500 ms prints as ".5".
  EXPECT_EQ(p.String(),
            "{\"expiration\":\"2026-12-31T16:31:38.5Z\",\"conditions\":[[\"eq\",\"$key\",\"photos/a.jpg\"],"
            "[\"eq\",\"$bucket\",\"varlods1\"],[\"content-length-range\", 1, 10]]}");
  EXPECT_EQ(p.base64(), digest::Base64(p.String()));
  EXPECT_EQ(p.marshalJSON(), p.String());

  // Range 0..0: no size entry.
  ASSERT_FALSE(p.SetContentLengthRange(0, 0));
  EXPECT_EQ(p.String().find("content-length-range"), std::string::npos);
}

TEST(PostPolicyDocumentTest, ExpirationFractionIsCutAndAlwaysUtc) {
  // Trailing zeros of the fraction are dropped: 120 ms prints as ".12", and 0 ms prints no decimal
  // point at all.
  struct Case {
    int ms;
    const char* want;
  } cases[] = {{0, "2026-12-31T16:31:38Z"},
               {500, "2026-12-31T16:31:38.5Z"},
               {999, "2026-12-31T16:31:38.999Z"},
               {120, "2026-12-31T16:31:38.12Z"}};
  for (const Case& c : cases) EXPECT_EQ(policyTime(At(c.ms)), c.want) << c.ms;
  // Cut, not rounded: 38.9999 s stays 38.999.
  EXPECT_EQ(policyTime(At() + microseconds(999999)), "2026-12-31T16:31:38.999Z");

  // The process's zone does not move the printed time.
  const char* old = std::getenv("TZ");
  // The value is copied because the pointer from getenv may become invalid once setenv changes the
  // same variable.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Kolkata is 5:30 ahead of UTC, so a time printed in the local zone would read 22:01:38 instead
  // of 16:31:38. The tzset call makes the C library take up the new zone.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  std::string printed = policyTime(At());
  // The zone is put back before the result is compared, so other tests in the process do not
  // inherit it. An unset TZ has to be unset again, since an empty value means UTC and not the
  // system's default zone.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(printed, "2026-12-31T16:31:38Z");
}

TEST(PostPolicyDocumentTest, QuotesInValuesStayOneEscapedString) {
  PostPolicy p;
  ASSERT_FALSE(p.SetExpires(At()));
  // Pasted in without escaping, this value would close its own string and open another condition,
  // giving ["eq","$key","a"],["starts-with","$key",""]. The document would then hold four
  // conditions instead of three.
  const std::string evil = "a\"],[\"starts-with\",\"$key\",\"";
  ASSERT_FALSE(p.SetKey(evil));
  ASSERT_FALSE(p.SetContentType("text/plain\\\n"));
  // The hex escape ends before 'y', which is no hex digit, so the value is three characters: x,
  // the control character 1, and y.
  ASSERT_FALSE(p.SetUserMetadata("note", std::string("x\x01y")));
  // Parsing is a check in itself, since JSON does not allow a raw newline or control character
  // inside a string.
  nlohmann::json doc = nlohmann::json::parse(p.String());
  ASSERT_EQ(doc["conditions"].size(), 3u);
  EXPECT_EQ(doc["conditions"][0][2], evil);
  EXPECT_EQ(doc["conditions"][1][2], "text/plain\\\n");
  EXPECT_EQ(doc["conditions"][2][1], "$x-amz-meta-note");
  EXPECT_EQ(doc["conditions"][2][2], std::string("x\x01y"));
  // The form field keeps the raw value. Escaping belongs to the JSON document only.
  EXPECT_EQ(p.formData["key"], evil);
}

TEST(PostPolicySetterTest, RefusalsChangeNothing) {
  // Each row is one refused call with its exact message. The blank key includes a no-break space,
  // so trimming has to know more than ASCII blanks. The "range both" row breaks two rules at once
  // (-5 is above -10, and negative) and shows that the order of the limits is checked before the
  // sign.
  struct Case {
    const char* name;
    std::function<Error(PostPolicy&)> call;
    const char* message;
  } cases[] = {
      {"SetExpires zero", [](PostPolicy& p) { return p.SetExpires(TimePoint{}); }, "No expiry time set."},
      {"SetKey blank", [](PostPolicy& p) { return p.SetKey(" \t\u00a0"); }, "Object name is empty."},
      {"SetKeyStartsWith", [](PostPolicy& p) { return p.SetKeyStartsWith(""); }, "Object prefix is empty."},
      {"SetBucket", [](PostPolicy& p) { return p.SetBucket("  "); }, "Bucket name is empty."},
      {"SetContentType", [](PostPolicy& p) { return p.SetContentType(""); }, "No content type specified."},
      {"SetSuccessStatusAction", [](PostPolicy& p) { return p.SetSuccessStatusAction("\n"); }, "Status is empty"},
      {"SetUserMetadata key", [](PostPolicy& p) { return p.SetUserMetadata(" ", ""); }, "Key is empty"},
      {"SetUserMetadata value", [](PostPolicy& p) { return p.SetUserMetadata("color", " "); }, "Value is empty"},
      {"range min > max", [](PostPolicy& p) { return p.SetContentLengthRange(10, 1); },
       "Minimum limit is larger than maximum limit."},
      {"range negative", [](PostPolicy& p) { return p.SetContentLengthRange(-5, -1); },
       "Minimum limit cannot be negative."},
      {"range both", [](PostPolicy& p) { return p.SetContentLengthRange(-5, -10); },
       "Minimum limit is larger than maximum limit."},
      {"addNewPolicy empty", [](PostPolicy& p) { return p.addNewPolicy({"eq", "$key", ""}); },
       "Policy fields are empty."},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh policy with an expiry already set, so the refused zero expiry also has
    // to leave the earlier time in place.
    PostPolicy p;
    ASSERT_FALSE(p.SetExpires(At()));
    const std::string before = p.String();
    Error e = c.call(p);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e.Message(), c.message) << c.name;
    // The refusal is made locally, yet it converts to an error response with a code and a status
    // of 400, so callers can handle it like one from a server.
    ErrorResponse r = ToErrorResponse(e);
    EXPECT_EQ(r.Code, "InvalidArgument") << c.name;
    EXPECT_EQ(r.StatusCode, 400) << c.name;
    // An accepted setter such as SetKey changes both the document and the form fields, so both are
    // checked for leftovers of the refused call.
    EXPECT_EQ(p.String(), before) << c.name;
    EXPECT_TRUE(p.formData.empty()) << c.name;
  }
}

TEST(PostPolicySetterTest, FieldsAndConditionsOfTheSetters) {
  PostPolicy p;
  ASSERT_FALSE(p.SetUserMetadata("color", "red"));
  ASSERT_FALSE(p.SetSuccessStatusAction("201"));
  ASSERT_FALSE(p.SetKey(" a "));  // kept untrimmed
  // Setting the key again replaces the form field but appends to the conditions: "eq" with " a "
  // stays at index 2 and "starts-with" with "b/" follows at index 3. Four setter calls therefore
  // leave four conditions but only three form fields.
  ASSERT_FALSE(p.SetKeyStartsWith("b/"));
  EXPECT_EQ(p.formData["x-amz-meta-color"], "red");
  EXPECT_EQ(p.formData["success_action_status"], "201");
  EXPECT_EQ(p.formData["key"], "b/");  // the last one wins
  ASSERT_EQ(p.conditions.size(), 4u);
  EXPECT_EQ(p.conditions[0].condition, "$x-amz-meta-color");
  EXPECT_EQ(p.conditions[2].value, " a ");
  EXPECT_EQ(p.conditions[3].matchType, "starts-with");
}

TEST(PresignTest, LifetimeRule) {
  auto c = OfflineClient(credentials::SignatureV4);
  ASSERT_NE(c, nullptr);
  // The lifetime counts in nanoseconds so that rows can hold parts of a second. The results fit a
  // lifetime cut to whole seconds before the limits apply: 0.5 s becomes 0 and is refused, while
  // 604800.5 s becomes 604800, exactly seven days, and passes.
  struct Case {
    nanoseconds lifetime;
    const char* error;  // nullptr: passes
    const char* expires;
  } cases[] = {
      {milliseconds(500), "Expires cannot be lesser than 1 second.", nullptr},
      {seconds(1), nullptr, "1"},
      {hours(24 * 7), nullptr, "604800"},
      {hours(24 * 7) + milliseconds(500), nullptr, "604800"},
      {hours(24 * 7) + seconds(1), "Expires cannot be greater than 7 days.", nullptr},
  };
  for (const Case& k : cases) {
    Result<http::URL> u = c->PresignedGetObject("varlods1", "a.txt", k.lifetime, {});
    if (k.error) {
      ASSERT_FALSE(u.ok());
      EXPECT_EQ(u.error().Message(), k.error);
      EXPECT_EQ(ToErrorResponse(u.error()).Code, "InvalidArgument");
    } else {
      ASSERT_TRUE(u.ok()) << u.error().Message();
      // at(0) throws when the parameter has no value, so the test fails instead of reading past
      // the end.
      EXPECT_EQ(u->Query()["X-Amz-Expires"].at(0), k.expires);
    }
  }
}

TEST(PresignTest, ChecksAndQuery) {
  auto c = OfflineClient(credentials::SignatureV4);
  ASSERT_NE(c, nullptr);
  // Both names are empty and the message names the object, so the object is checked before the
  // bucket.
  Result<http::URL> u = c->PresignedGetObject("", "", seconds(60), {});
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().Message(), "Object name cannot be empty");
  u = c->Presign("", "varlods1", "a", seconds(60), {});
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().Message(), "method cannot be empty.");
  u = c->Presign("GET", "", "a", seconds(60), {});
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().Message(), "Bucket name cannot be empty");

  // Presign itself accepts an empty object name, which PresignedGetObject refuses. The URL then
  // addresses the bucket, with a trailing slash.
  u = c->Presign("GET", "varlods1", "", seconds(60), {});
  ASSERT_TRUE(u.ok()) << u.error().Message();
  EXPECT_EQ(u->path, "/varlods1/");

  // The caller's parameter has to stand in the query beside the six that signing adds, each of
  // them once.
  u = c->PresignedGetObject("varlods1", "a.txt", seconds(90), {{"response-content-type", {"text/plain"}}});
  ASSERT_TRUE(u.ok());
  http::Values q = u->Query();
  for (const char* k : {"response-content-type", "X-Amz-Algorithm", "X-Amz-Credential", "X-Amz-Date",
                        "X-Amz-Expires", "X-Amz-SignedHeaders", "X-Amz-Signature"}) {
    EXPECT_EQ(q.count(k), 1u) << k;
  }
  EXPECT_EQ(q["X-Amz-Expires"].at(0), "90");
  const std::string raw = u->String();
  EXPECT_NE(raw.rfind("&X-Amz-Signature="), std::string::npos);
  // The +1 steps over the '&' in front of the signature, so any further '&' would mean that
  // another parameter follows. Code that alters the URL's last character to spoil the signature
  // depends on this order.
  EXPECT_EQ(raw.find('&', raw.rfind("&X-Amz-Signature=") + 1), std::string::npos) << "signature last: " << raw;

  // A client with anonymous credentials can be built. The refusal comes only when it is asked to
  // presign.
  u = OfflineClient(credentials::SignatureAnonymous)->PresignedPutObject("varlods1", "a", seconds(60));
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().Message(), "Presigned URLs cannot be generated with anonymous credentials.");
}

TEST(PresignedPostPolicyTest, MissingParts) {
  auto c = OfflineClient(credentials::SignatureV4);
  PostPolicy p;
  // The same policy is filled in step by step, and each refusal names the next part that is
  // needed. This fixes the order of the checks as expiry, then key, then bucket.
  Result<std::pair<http::URL, std::map<std::string, std::string>>> r = c->PresignedPostPolicy(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "Expiration time must be specified");
  ASSERT_FALSE(p.SetExpires(At()));
  r = c->PresignedPostPolicy(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "object key must be specified");
  ASSERT_FALSE(p.SetKey("a"));
  r = c->PresignedPostPolicy(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "bucket name must be specified");
}

// Reduces the fields to their names, since values such as the date and the signature change from
// run to run.
std::set<std::string> Keys(const std::map<std::string, std::string>& m) {
  std::set<std::string> out;
  for (const auto& [k, v] : m) out.insert(k);
  return out;
}

TEST(PresignedPostPolicyTest, FormFieldsBySignature) {
  // The credentials' type selects the field set. The override row still expects the V4 names, so
  // setOverrideSignerType has no effect on POST policies. For V2 the endpoint matters as well: the
  // Google host turns AWSAccessKeyId into GoogleAccessId.
  struct Case {
    const char* name;
    credentials::SignatureType type;
    const char* token;
    const char* endpoint;
    bool overrideV2;
    std::set<std::string> want;
  } cases[] = {
      {"v4", credentials::SignatureV4, "", "127.0.0.1:9", false,
       {"key", "bucket", "policy", "x-amz-algorithm", "x-amz-credential", "x-amz-date", "x-amz-signature"}},
      {"v4 token", credentials::SignatureV4, "tok", "127.0.0.1:9", false,
       {"key", "bucket", "policy", "x-amz-algorithm", "x-amz-credential", "x-amz-date", "x-amz-signature",
        "x-amz-security-token"}},
      {"v4 credentials, v2 override", credentials::SignatureV4, "", "127.0.0.1:9", true,
       {"key", "bucket", "policy", "x-amz-algorithm", "x-amz-credential", "x-amz-date", "x-amz-signature"}},
      {"v2", credentials::SignatureV2, "", "127.0.0.1:9", false,
       {"key", "bucket", "policy", "AWSAccessKeyId", "signature"}},
      {"v2 google", credentials::SignatureV2, "", "storage.googleapis.com", false,
       {"key", "bucket", "policy", "GoogleAccessId", "signature"}},
  };
  for (const Case& k : cases) {
    auto c = OfflineClient(k.type, k.token, k.endpoint);
    ASSERT_NE(c, nullptr) << k.name;
    if (k.overrideV2) c->setOverrideSignerType(credentials::SignatureV2);
    PostPolicy p;
    ASSERT_FALSE(p.SetExpires(At()));
    ASSERT_FALSE(p.SetKey("a.txt"));
    ASSERT_FALSE(p.SetBucket("varlods1"));
    auto r = c->PresignedPostPolicy(p);
    ASSERT_TRUE(r.ok()) << k.name << ": " << r.error().Message();
    EXPECT_EQ(Keys(r->second), k.want) << k.name;
    // Signing writes its fields into the caller's policy too, so p is no longer the same object
    // state after the call. The "policy" field has to equal the base64 of the document as it
    // stands afterwards.
    EXPECT_EQ(r->second, p.formData) << k.name;
    EXPECT_EQ(r->second.at("policy"), p.base64()) << k.name;
    if (k.type == credentials::SignatureV4) {
      nlohmann::json doc = nlohmann::json::parse(p.String());
      // Key and bucket give two conditions and V4 signing adds three, which makes five; a session
      // token adds a sixth. The signature cannot be among them, as it is computed over the
      // finished policy.
      EXPECT_EQ(doc["conditions"].size(), std::string(k.token).empty() ? 5u : 6u) << k.name;
      EXPECT_EQ(doc["conditions"][3][1], "$x-amz-algorithm") << k.name;
    }
  }
}

TEST(PresignedPostPolicyTest, AnonymousRefused) {
  auto c = OfflineClient(credentials::SignatureAnonymous);
  PostPolicy p;
  // The policy is complete, so the refusal can only be due to the credentials and not to a part
  // left unset.
  ASSERT_FALSE(p.SetExpires(At()));
  ASSERT_FALSE(p.SetKey("a"));
  ASSERT_FALSE(p.SetBucket("varlods1"));
  auto r = c->PresignedPostPolicy(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "Presigned operations are not supported for anonymous credentials");
}

}  // namespace
}  // namespace dorvu::s3
