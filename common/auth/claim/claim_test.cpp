/*
 * Checks how a subject yields its user id, how the subject message is printed and parsed, and how
 * claims pass through JSON. The first test marshals a message, encodes it with the local base64
 * helper and hands the text to DecodeUserUuid. The other two need no helper, and no test depends
 * on another's result.
 */
#include "common/auth/claim/claim.h"

#include <gtest/gtest.h>

namespace dorvu::claim {
namespace {

// Writes base64 without padding. `acc` gathers input and `bits` counts what is not yet written; a
// remainder of 2 or 4 bits is filled up with zeros. Byte 97 gives index 97 >> 2 = 24 (Y), then (97
// << 4) & 63 = 16 (Q).
std::string RawUrlBase64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

TEST(ClaimTest, DecodeUserUuid) {
  IDTokenSubject sub{"2f1b7a58-user", "conn-1"};
  std::string encoded = RawUrlBase64(sub.Marshal());
  struct Case {
    std::string subject;
    std::string id;  // empty: an error
  } cases[] = {
      {encoded, "2f1b7a58-user"},
      {RawUrlBase64(IDTokenSubject{"", "only-conn"}.Marshal()), ""},  // decodes, no user id
      {encoded + "=", ""},                                             // padding refused
      {"a+b/", ""},                                                    // standard alphabet refused
      {RawUrlBase64("\x0a\x05"), ""},                                  // truncated field
      {RawUrlBase64("\x0a\x02\xff\xfe"), ""},                          // not UTF-8
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Claims c;
    c.Subject = cases[i].subject;
    auto r = c.DecodeUserUuid();
    // The row index decides the expected outcome, since row 1 succeeds with an empty id. Rows that
    // should decode must stay ahead of the failing ones.
    bool want_ok = i < 2;
    ASSERT_EQ(r.ok(), want_ok) << i << " " << cases[i].subject;
    if (r.ok()) {
      EXPECT_EQ(*r, cases[i].id);
    }
  }
  Claims padded;
  padded.Subject = encoded + "==";
  EXPECT_EQ(padded.DecodeUserUuid().error().Message().rfind("illegal base64 data at input byte ", 0), 0u);
}

TEST(ClaimTest, SubjectMessageForms) {
  IDTokenSubject sub{"u\"1", "c\n"};
  EXPECT_EQ(sub.String(), "user_id:\"u\\\"1\" conn_id:\"c\\n\" ");
  IDTokenSubject back;
  // Unknown fields are skipped.
  ASSERT_FALSE(back.Unmarshal(sub.Marshal() + std::string("\x18\x07", 2)));
  EXPECT_EQ(back.UserId, "u\"1");
  EXPECT_EQ(back.ConnId, "c\n");
  back.Reset();
  EXPECT_EQ(back.String(), "");
}

TEST(ClaimTest, JsonWritesEveryKeyAndReadsBack) {
  Claims c;
  c.ClientApp = "dorvu-ctl";
  c.Subject = "sub";
  c.Verified = true;
  c.Roles = "admin,user";
  EXPECT_EQ(ToJson(Claims()),
            R"({"aud":"","iss":"","sub":"","nonce":"","name":"","email":"","profile":"","email_verified":false,)"
            R"("roles":"","expiry":"0001-01-01T00:00:00Z","authSource":"","displayName":"","groupPath":""})");
  // Formatting converts to UTC, so 23:30 at +01:00 becomes 22:30Z, and the fraction of a second
  // must survive.
  auto t = ParseTime("2024-02-29T23:30:00.25+01:00");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(FormatTime(*t), "2024-02-29T22:30:00.25Z");
  c.Expiry = *t;
  auto back = ClaimsFromJson(ToJson(c));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->ClientApp, "dorvu-ctl");
  EXPECT_TRUE(back->Verified);
  EXPECT_EQ(back->Roles, "admin,user");
  EXPECT_EQ(back->Expiry, *t);
  for (const char* bad : {"[]", "{", R"({"email_verified":"yes"})", R"({"expiry":"yesterday"})"}) {
    EXPECT_FALSE(ClaimsFromJson(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace dorvu::claim
