/*
 * Checks the access-log scanner on one realistic line, on a table of short lines that probe single
 * fields, and on inputs of a megabyte.
 */
#include "common/log/access_log.h"

#include <gtest/gtest.h>

namespace dorvu::log {
namespace {

TEST(AccessLogTest, Matches) {
  // The raw string needs its x delimiter because the text itself contains a parenthesis followed
  // by a quote.
  auto m = MatchCombinedLog(
      R"x(127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] "GET /a.gif HTTP/1.0" 200 2326 "http://x/y" "Mozilla/4.08 [en] (Win98)")x");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->remote_addr, "127.0.0.1");
  EXPECT_EQ(m->user, "-");
  EXPECT_EQ(m->other, "frank");
  EXPECT_EQ(m->time_local, "10/Oct/2000:13:55:36 -0700");
  EXPECT_EQ(m->request, "GET /a.gif HTTP/1.0");
  EXPECT_EQ(m->code, "200");
  EXPECT_EQ(m->size, "2326");
  EXPECT_EQ(m->referrer, "http://x/y");
  EXPECT_EQ(m->user_agent, "Mozilla/4.08 [en] (Win98)");
}

TEST(AccessLogTest, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      // line, referrer when it matches (nullptr: no match)
      {R"(a b c [t] "r" 1 2 "-" "ua")", "-"},
      {R"(a b c [t] "r" 1 2 "" "ua")", ""},
      {R"(a b c [t] "r" 1 2 "x"y" "ua")", "x\"y"},
      {R"(a b c [t] "r" 1 2 "x y" "ua")", nullptr},  // referrer holding a blank
      {R"(a b c [t] "r" 1 2 "-" "")", nullptr},      // empty user agent
      {R"(a b c [t] "" 1 2 "-" "ua")", nullptr},     // empty request
      {R"(a  c [t] "r" 1 2 "-" "ua")", nullptr},     // empty user
      {R"(a b c [] "r" 1 2 "-" "ua")", nullptr},
      {R"(a b c [t] "r" 1 2 "-" "ua" )", nullptr},   // anchored at the end
      {R"(a b c [t] "r" 1 2 "-" "u"a")", nullptr},
      {"plain text", nullptr},
      {"", nullptr},
  };
  for (const auto& [line, referrer] : cases) {
    auto m = MatchCombinedLog(line);
    // nullptr means no match, while "" means a match whose referrer is empty.
    if (referrer == nullptr) {
      EXPECT_FALSE(m) << line;
    } else {
      ASSERT_TRUE(m) << line;
      // The referrer ends at the next blank, which a quote must precede: "x"y" yields x"y, but "x
      // y" fails after x.
      EXPECT_EQ(m->referrer, referrer) << line;
    }
  }
}

TEST(AccessLogTest, LongLinesStayLinear) {
  std::string line(1 << 20, 'x');
  // Without a blank the first field already fails, after one search.
  EXPECT_FALSE(MatchCombinedLog(line));
  // This line passes every field up to the referrer's opening quote, then fails because no blank
  // follows.
  std::string quotes = "a b c [t] \"r\" 1 2 \"" + std::string(1 << 20, '"');
  EXPECT_FALSE(MatchCombinedLog(quotes));
}

}  // namespace
}  // namespace dorvu::log
