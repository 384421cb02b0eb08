#include "cmd/ctl/cmd/version.h"

#include <gtest/gtest.h>

#include "tests/fixtures/scoped_env.h"

namespace dorvu::ctl {
namespace {

TEST(VersionTest, PublishedTextOfStamps) {
  struct Case {
    const char* stamp;
    const char* want;
  } cases[] = {
      {"2021-03-05T14:07:00", "05 Mar 21 14:07 +0000"},
      {"1999-12-31T23:59:59", "31 Dec 99 23:59 +0000"},
      {"2000-02-29T00:00:00", "29 Feb 00 00:00 +0000"},
      // Unparseable stamps print the zero time.
      {"2021-03-05 14:07:00", "01 Jan 01 00:00 +0000"},
      {"2021-02-30T10:00:00", "01 Jan 01 00:00 +0000"},
      {"2021-13-01T10:00:00", "01 Jan 01 00:00 +0000"},
      {"2021-03-05T24:00:00", "01 Jan 01 00:00 +0000"},
      {"yesterday", "01 Jan 01 00:00 +0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(PublishedText(c.stamp, 0), c.want) << c.stamp;
}

TEST(VersionTest, EmptyStampPrintsNowInLocalTime) {
  {
    fixtures::ScopedEnv tz("TZ", "Asia/Kolkata");
    EXPECT_EQ(PublishedText("", 1614953220), "05 Mar 21 19:37 +0530");
  }
  {
    fixtures::ScopedEnv tz("TZ", "America/New_York");
    EXPECT_EQ(PublishedText("", 1614953220), "05 Mar 21 09:07 -0500");
  }
}

TEST(VersionTest, FiveLineBlock) {
  EXPECT_EQ(VersionText("Command Line", "1.2.3", "2021-03-05T14:07:00", std::string(40, 'a'), 0),
            "\n    Command Line (1.2.3)\n    Published on 05 Mar 21 14:07 +0000\n    Revision number " +
                std::string(40, 'a') + "\n\n");
}

}  // namespace
}  // namespace dorvu::ctl
