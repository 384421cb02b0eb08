#include "common/error.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace dorvu {
namespace {

// `if (x)` has one meaning: an Error tests true when it is an error, and a
// Result has no truth value at all (only ok()).
static_assert(std::is_constructible_v<bool, Error>);
static_assert(!std::is_constructible_v<bool, Result<int>>);
static_assert(!std::is_convertible_v<Result<int>, bool>);

struct CodedError : ErrorDetail {
  int code = 0;
  std::string Message() const override { return "code " + std::to_string(code); }
};

TEST(Error, NilPlainKindAndEof) {
  Error none;
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.Message(), "<nil>");

  Error plain = Error::New("boom");
  EXPECT_TRUE(static_cast<bool>(plain));
  EXPECT_EQ(plain.Message(), "boom");
  EXPECT_EQ(plain.As<CodedError>(), nullptr);

  CodedError c;
  c.code = 404;
  Error coded = Error::From(c);
  ASSERT_NE(coded.As<CodedError>(), nullptr);
  EXPECT_EQ(coded.As<CodedError>()->code, 404);

  EXPECT_TRUE(IsEof(Eof()));
  EXPECT_FALSE(IsEof(Error::New("EOF")));  // same text, different value
}

TEST(Result, ValueOrError) {
  Result<int> r = 3;
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 3);
  EXPECT_TRUE(r.error().ok());
  Result<int> e = Error::New("bad");
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.error().Message(), "bad");
}

}  // namespace
}  // namespace dorvu
