/*
 * Checks the set through its sorted text form, which makes the expected values independent of the
 * hash order. The tests cover adding and removing, reading JSON with its refusals, and the algebra
 * together with the two operations that take a function.
 */
#include "s3client/pkg/set/stringset.h"

#include <gtest/gtest.h>

namespace dorvu::s3::set {
namespace {

TEST(StringSetTest, AddJsonAndText) {
  StringSet s = NewStringSet();
  s.Add("b");
  s.Add("a");
  s.Add("b");
  EXPECT_EQ(s.Size(), 2u);
  EXPECT_EQ(s.MarshalJSON(), R"(["a","b"])");
  EXPECT_EQ(s.String(), "[a b]");
  EXPECT_EQ(NewStringSet().MarshalJSON(), "[]");
  EXPECT_EQ(NewStringSet().String(), "[]");
  EXPECT_EQ(NewStringSet().ToSlice(), std::vector<std::string>{});
  s.Remove("a");
  // Removing a member that is not there must do nothing.
  s.Remove("zz");
  EXPECT_EQ(s.ToSlice(), std::vector<std::string>{"b"});
}

TEST(StringSetTest, Unmarshal) {
  struct Case {
    std::string json;
    bool ok;
    std::string text;  // the set afterwards
  };
  // In "[ a]" the null became an empty text: it sorts first, and the blank after it is the
  // separator.
  const Case cases[] = {
      {R"(["x","y","x"])", true, "[x y]"},
      {R"("solo")", true, "[solo]"},
      {"null", true, "[]"},
      {"[]", true, "[]"},
      {R"(["a",null])", true, "[ a]"},
      {"42", false, "[old]"},
      {R"(["a",1])", false, "[old]"},
      {R"({"a":1})", false, "[old]"},
      {"[", false, "[old]"},
  };
  for (const Case& c : cases) {
    // The old member shows both rules: accepted input replaces it, and refused input leaves it in
    // place.
    StringSet s{"old"};
    Error e = s.UnmarshalJSON(c.json);
    EXPECT_EQ(e.ok(), c.ok) << c.json << ": " << e.Message();
    EXPECT_EQ(s.String(), c.text) << c.json;
  }
}

TEST(StringSetTest, Algebra) {
  const StringSet a{"1", "2", "3"};
  const StringSet b{"2", "3", "4"};
  EXPECT_EQ(a.Intersection(b).String(), "[2 3]");
  EXPECT_EQ(a.Difference(b).String(), "[1]");
  EXPECT_EQ(a.Union(b).String(), "[1 2 3 4]");
  EXPECT_TRUE(a.Equals(StringSet{"3", "2", "1"}));
  EXPECT_FALSE(a.Equals(b));
  EXPECT_FALSE(a.Equals(StringSet{"1", "2"}));
  EXPECT_TRUE(StringSet().Equals(NewStringSet()));
  EXPECT_TRUE(StringSet().Union(StringSet()).IsEmpty());
  EXPECT_EQ(a.String(), "[1 2 3]");  // operands are left alone

  StringSet events{"s3:ObjectCreated:Put", "s3:ObjectRemoved:Delete"};
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  auto prefix = [](const std::string& m, const std::string& p) { return m.rfind(p, 0) == 0; };
  EXPECT_EQ(events.FuncMatch(prefix, "s3:ObjectCreated").String(), "[s3:ObjectCreated:Put]");
  // Two members mapped to one text leave a single member.
  EXPECT_EQ(events.ApplyFunc([](const std::string&) { return std::string("same"); }).String(), "[same]");
}

}  // namespace
}  // namespace dorvu::s3::set
