/*
 * Checks version parsing, the canonical text and the precedence order, and then the values
 * compiled into the program. The parsing and ordering tests work on fixed tables, while the last
 * one depends on the build's own settings and fails when these have the wrong form.
 */
#include "common/buildinfo.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(SemVer, PrecedenceOrder) {
  // Each version is lower than the next one.
  const char* ordered[] = {"0.9.9",       "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",  "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",       "1.4.0",        "1.4.1-rc.1",    "1.4.1",
                           "1.10.0",      "2.0.0"};
  std::vector<SemVer> vs;
  for (const char* t : ordered) {
    SemVer v;
    ASSERT_TRUE(ParseSemVer(t, &v)) << t;
    vs.push_back(v);
  }
  // Compares every version with every other and with itself, so both directions and equality are
  // covered. The list holds "beta.2" before "beta.11" and "1.4.1" before "1.10.0", which a plain
  // text comparison would reverse.
  for (size_t i = 0; i < vs.size(); ++i)
    for (size_t j = 0; j < vs.size(); ++j) {
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(vs[i].Compare(vs[j]), want) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(vs[i].LessThan(vs[j]), i < j) << ordered[i] << " vs " << ordered[j];
    }
  SemVer a, b;
  ASSERT_TRUE(ParseSemVer("1.4.1+build.7", &a));
  ASSERT_TRUE(ParseSemVer("v1.4.1", &b));
  EXPECT_EQ(a.Compare(b), 0);  // build metadata does not count
}

TEST(BuildInfo, BuildVariablesAndTables) {
  // Holds only when the build's version is already canonical; a leading "v" would be dropped by
  // String and fail here.
  EXPECT_EQ(Version().String(), version);
  EXPECT_EQ(BuildRevision.size(), 40u);
  EXPECT_EQ(BuildStamp.size(), 19u);
  EXPECT_EQ(BuildStamp[10], 'T');
  EXPECT_EQ(LogEventLabels.at("14"), "Upadate Node");
  EXPECT_EQ(LogEventLabels.count("3"), 0u);
  // The key must hold backslash and n as two characters, with no real line break.
  EXPECT_EQ(UpdateDefaultPublicKey.find('\n'), std::string::npos);
  EXPECT_EQ(UpdateDefaultPublicKey.rfind("-----BEGIN PUBLIC KEY-----\\n", 0), 0u);
}

}  // namespace
}  // namespace dorvu::common
