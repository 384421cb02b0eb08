/*
 * Checks what the metadata helpers do to contexts and header tables: the source context keeps its
 * own map, invalid pairs drop out, and an existing Authorization entry survives. The expectations
 * compare whole maps, so an extra entry fails just as a missing one does.
 */
#include "common/utils/context/metadata.h"

#include <gtest/gtest.h>

namespace dorvu::context {
namespace {

TEST(UserMetadataTest, WithUserNameMetadataCopiesAndAdds) {
  Context base = Background().WithMetadata({{"a", "1"}});
  Context ctx = WithUserNameMetadata(base, "varlo.system.user");
  EXPECT_EQ(*ctx.GetMetadata(), (Metadata{{"a", "1"}, {"X-Varlo-User", "varlo.system.user"}}));
  EXPECT_EQ(*ctx.Value<std::string>(TextKey("X-Varlo-User")), "varlo.system.user");
  // The base context still holds its single pair, which shows that the helper worked on a copy of
  // the map.
  EXPECT_EQ(*base.GetMetadata(), (Metadata{{"a", "1"}}));
  // WithMetadata hides the earlier map.
  EXPECT_EQ(*WithMetadata(ctx, {{"b", "2"}}).GetMetadata(), (Metadata{{"b", "2"}}));
}

// The line break in "x-line" and the space in "bad name" rule those pairs out, while a tab inside
// a value is allowed. A user value of another type than text is treated as absent.
TEST(UserMetadataTest, VessaMetaKeepsValidPairsAndTheActingUser) {
  struct Case {
    Context ctx;
    std::map<std::string, std::string> want;
  } cases[] = {
      {Background(), {}},
      {Background().WithMetadata({{"x-ok", "v"}, {"x-line", "a\nb"}, {"bad name", "v"}, {"x-tab", "a\tb"}}),
       {{"x-ok", "v"}, {"x-tab", "a\tb"}}},
      // The plain value wins over a metadata pair of exactly that key; another case is another pair.
      {Background()
           .WithMetadata({{"X-Varlo-User", "meta"}, {"x-varlo-user", "lower"}})
           .WithValue(TextKey("X-Varlo-User"), std::string("plain")),
       {{"X-Varlo-User", "plain"}, {"x-varlo-user", "lower"}}},
      {Background().WithValue(TextKey("X-Varlo-User"), 42), {}},  // not text: absent
  };
  for (const auto& c : cases) {
    auto [md, ok] = VessaMetaFromContext(c.ctx);
    EXPECT_EQ(md, c.want);
    EXPECT_EQ(ok, !c.want.empty());
  }
}

TEST(UserMetadataTest, AppendSetsCanonicalHeadersButNeverAuthorization) {
  // The span id starts with two values to show that setting a header replaces the whole list
  // instead of adding to it.
  HeaderTable h = {{"X-Varlo-Span-Id", {"old", "older"}}, {"Authorization", {"AWS4 sig"}}};
  Context ctx = Background().WithMetadata({{"x-varlo-span-id", "s1"},
                                           {"AUTHORIZATION", "stolen"},
                                           {"authorization", "stolen"},
                                           {"x-bad", "a\r\nInjected: yes"},
                                           {"content-TYPE", "text/plain"}});
  // Five metadata pairs and the user go in and three headers are set: both spellings of
  // authorization and the value with a line break are dropped.
  AppendDorvuMetaFromContext(WithUserNameMetadata(ctx, "admin"), &h);
  EXPECT_EQ(h, (HeaderTable{{"Authorization", {"AWS4 sig"}},
                            {"Content-Type", {"text/plain"}},
                            {"X-Varlo-Span-Id", {"s1"}},
                            {"X-Varlo-User", {"admin"}}}));
  HeaderTable untouched = {{"A", {"1"}}};
  AppendDorvuMetaFromContext(Background(), &untouched);
  EXPECT_EQ(untouched, (HeaderTable{{"A", {"1"}}}));
}

// Only a dash starts a new word, so "x_y" becomes "X_y"; "bad name" comes back as it was because a
// space is not allowed in a name.
TEST(HeaderRulesTest, CanonicalNames) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"x-varlo-user", "X-Varlo-User"}, {"CONTENT-TYPE", "Content-Type"}, {"etag", "Etag"},
      {"a--b", "A--B"},                 {"x_y", "X_y"},                   {"bad name", "bad name"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.out);
}

}  // namespace
}  // namespace dorvu::context
