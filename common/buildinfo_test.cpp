#include "common/buildinfo.h"

#include <gtest/gtest.h>

namespace dorvu::common {
namespace {

TEST(SemVer, ParseAndCanonicalForm) {
  struct Case {
    const char* in;
    bool ok;
    const char* canonical;
  } cases[] = {
      {"1.2.3", true, "1.2.3"},
      {"v0.1.0", true, "0.1.0"},
      {"4.0.0-rc.1+b7", true, "4.0.0-rc.1+b7"},
      {"1.2", false, ""},
      {"1.2.3-", false, ""},
      {"1.2.3.4", false, ""},
      {"a.b.c", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SemVer v;
    EXPECT_EQ(ParseSemVer(c.in, &v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v.String(), c.canonical) << c.in;
    }
  }
}

TEST(BuildInfo, BuildVariablesAndTables) {
  EXPECT_EQ(Version().String(), version);
  EXPECT_EQ(BuildRevision.size(), 40u);
  EXPECT_EQ(BuildStamp.size(), 19u);
  EXPECT_EQ(BuildStamp[10], 'T');
  EXPECT_EQ(LogEventLabels.at("14"), "Upadate Node");
  EXPECT_EQ(LogEventLabels.count("3"), 0u);
  EXPECT_EQ(UpdateDefaultPublicKey.find('\n'), std::string::npos);
  EXPECT_EQ(UpdateDefaultPublicKey.rfind("-----BEGIN PUBLIC KEY-----\\n", 0), 0u);
}

}  // namespace
}  // namespace dorvu::common
