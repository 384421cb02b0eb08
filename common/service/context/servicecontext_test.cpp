/*
 * Checks span ids, the metadata that WithSpan derives, and how GetOperationID treats absent or
 * mistyped values. The last two tests walk tables of contexts built from Background, one row per
 * case.
 */
#include "common/service/context/servicecontext.h"

#include <gtest/gtest.h>

#include <regex>

namespace dorvu::servicecontext {
namespace {

using context::Background;
using context::Metadata;

// The third group must start with 1, the UUID version digit, and regex_match needs the whole text
// to fit.
const std::regex kV1Uuid("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");

TEST(SpanTest, NewSpanIsAFreshTimeBasedUuid) {
  Span a = NewSpan(), b = NewSpan();
  EXPECT_TRUE(std::regex_match(a.SpanId, kV1Uuid)) << a.SpanId;
  EXPECT_NE(a.SpanId, b.SpanId);
  EXPECT_TRUE(a.ParentId.empty());
  EXPECT_TRUE(a.RootParentId.empty());
}

TEST(SpanTest, WithSpanCopiesMetadataAndAddsItsIds) {
  struct Case {
    Metadata before;
    // The parent id "p" in two rows appears in no expected map, which checks that it is not sent.
    Span span;
    Metadata after;
  } cases[] = {
      {{}, {"s1", "p", ""}, {{"x-varlo-span-id", "s1"}}},
      {{{"a", "1"}}, {"s1", "p", "r1"}, {{"a", "1"}, {"x-varlo-span-id", "s1"}, {"x-varlo-span-root-id", "r1"}}},
      // An empty root id leaves an earlier one in place.
      {{{"x-varlo-span-root-id", "r0"}, {"x-varlo-span-id", "s0"}},
       {"s1", "", ""},
       {{"x-varlo-span-id", "s1"}, {"x-varlo-span-root-id", "r0"}}},
  };
  for (const auto& c : cases) {
    // An empty map stands for a context without metadata, so the first row takes the path where
    // WithSpan finds no map to copy.
    context::Context base = c.before.empty() ? Background() : Background().WithMetadata(c.before);
    context::Context ctx = WithSpan(base, c.span);
    EXPECT_EQ(*ctx.GetMetadata(), c.after);
    // ASSERT stops here on null, since the next line dereferences the pointer.
    ASSERT_NE(SpanFromContext(ctx), nullptr);
    EXPECT_EQ(SpanFromContext(ctx)->SpanId, c.span.SpanId);
    // The parent's map is not touched.
    if (c.before.empty()) {
      EXPECT_EQ(base.GetMetadata(), nullptr);
    } else {
      EXPECT_EQ(*base.GetMetadata(), c.before);
    }
  }
}

TEST(SpanTest, OperationIdNeedsTextUnderKeyFive) {
  struct Case {
    context::Context ctx;
    std::string id, label;
  } cases[] = {
      {Background(), "", ""},
      {Background().WithValue(OperationLabelKey(), std::string("label")), "", ""},
      {Background().WithValue(OperationUuidKey(), 5), "", ""},  // not text
      {Background().WithValue(OperationUuidKey(), std::string("op")), "op", ""},
      {Background().WithValue(OperationUuidKey(), std::string("op")).WithValue(OperationLabelKey(),
                                                                             std::string("label")),
       "op", "label"},
  };
  // A label without an id, or an id stored as the number 5, must give two empty texts.
  for (const auto& c : cases) {
    auto [id, label] = GetOperationID(c.ctx);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(label, c.label);
  }
  // A text key named like an integer key is another key.
  EXPECT_EQ(GetOperationID(Background().WithValue(context::TextKey("5"), std::string("op"))).first, "");
}

}  // namespace
}  // namespace dorvu::servicecontext
