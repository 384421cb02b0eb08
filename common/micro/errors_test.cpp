/*
 * Checks the JSON form of error records, the decoding of texts from peers, and the constructors
 * for common HTTP statuses. Expected texts are compared as whole strings, so member order and
 * escaping count as part of the format.
 */
#include "common/micro/errors.h"

#include <gtest/gtest.h>

namespace dorvu::micro {
namespace {

TEST(ErrorRecordTest, TextIsItsJson) {
  ErrorRecord r("varlo.grpc.user", 404, "no <user> & co", "Not Found");
  EXPECT_EQ(r.Message(),
            R"({"id":"varlo.grpc.user","code":404,"detail":"no \u003cuser\u003e \u0026 co","status":"Not Found"})");
  EXPECT_EQ(ErrorRecord().Message(), R"({"id":"","code":0,"detail":"","status":""})");
}

TEST(ErrorRecordTest, PeerTextsDecode) {
  // A text that fails to decode must come back whole as the detail with code 0; this covers a code
  // of the wrong type, an array and empty text. The "Id" and "CODE" row relies on matching that
  // ignores case.
  struct Case {
    std::string text;
    ErrorRecord want;
  } cases[] = {
      {R"({"id":"go.micro.client","code":500,"detail":"x","status":"Internal Server Error"})",
       {"go.micro.client", 500, "x", "Internal Server Error"}},
      {R"({"Id":"a","CODE":7})", {"a", 7, "", ""}},
      {"boom", {"", 0, "boom", ""}},
      {R"({"code":"not a number"})", {"", 0, R"({"code":"not a number"})", ""}},
      {"[1,2]", {"", 0, "[1,2]", ""}},
      {"", {"", 0, "", ""}},
  };
  for (const auto& c : cases) {
    Error e = ParseError(c.text);
    ASSERT_TRUE(e) << c.text;  // always an error, even with code 0
    const auto* r = e.As<ErrorRecord>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->id(), c.want.id()) << c.text;
    EXPECT_EQ(r->code(), c.want.code()) << c.text;
    EXPECT_EQ(r->detail(), c.want.detail()) << c.text;
    EXPECT_EQ(r->status(), c.want.status()) << c.text;
  }
}

TEST(ErrorRecordTest, OwnErrorsCarryTheReasonPhrase) {
  EXPECT_EQ(NotFound("c", "d").Message(), R"({"id":"c","code":404,"detail":"d","status":"Not Found"})");
  EXPECT_EQ(Timeout("c", "d").As<ErrorRecord>()->status(), "Request Timeout");
  EXPECT_EQ(InternalServerError("c", "d").As<ErrorRecord>()->status(), "Internal Server Error");
  // An error of another kind has no record, so its message becomes the detail.
  EXPECT_EQ(RecordOf(Error::New("plain")).detail(), "plain");
  // A record's own text decodes back to the same record.
  Error e = NotFound("c", "d");
  EXPECT_EQ(ParseError(e.Message()).Message(), e.Message());
}

}  // namespace
}  // namespace dorvu::micro
