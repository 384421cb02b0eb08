/*
 * Checks the pure helpers with tables of inputs and wanted answers. The rows concentrate on the
 * edges: no results, an operation value outside the named ones, an empty list, an empty entry and
 * invalid UTF-8. EXPECT is used in the loops, so a failing row doesn't hide the later ones.
 */
#include "common/proto/jobs/selector.h"

#include <gtest/gtest.h>

namespace jobs {
namespace {

TEST(ReduceQueryBooleans, AndOrOverResults) {
  struct Row {
    std::vector<bool> results;
    service::OperationType op;
    bool want;
  } rows[] = {
      {{}, service::AND, true},
      {{}, service::OR, false},
      {{true, true}, service::AND, true},
      {{true, false}, service::AND, false},
      {{false, true}, service::OR, true},
      {{false, false}, service::OR, false},
      // Any value other than AND combines as OR.
      {{false, true}, static_cast<service::OperationType>(7), true},
      {{}, static_cast<service::OperationType>(7), false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(reduceQueryBooleans(r.results, r.op), r.want) << "op " << r.op << " size " << r.results.size();
  }
}

// An empty list matches nothing, even with an empty value and prefix set, while a list holding an
// empty entry matches any value by prefix. The JPG row shows that the list side is lowered too,
// and that the search goes on past a first entry that differs.
TEST(Contains, ExactPrefixAndLowerCase) {
  struct Row {
    std::vector<std::string> list;
    std::string value;
    bool prefix, lower, want;
  } rows[] = {
      {{}, "a", false, false, false},
      {{}, "", true, false, false},
      {{"/a/b"}, "/a/b", false, false, true},
      {{"/a/b"}, "/A/b", false, false, false},
      {{"/a/b"}, "/A/B", false, true, true},
      {{"/a"}, "/a/b", true, false, true},
      {{"/a"}, "/a/b", false, false, false},
      {{""}, "/anything", true, false, true},
      {{"x", "JPG"}, "jpg", false, true, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(contains(r.list, r.value, r.prefix, r.lower), r.want) << r.value;
  }
}

TEST(ToLowerUnicode, SimpleLowerCaseOfEveryCharacter) {
  EXPECT_EQ(ToLowerUnicode("ÉTÉ.JPG"), "été.jpg");
  EXPECT_EQ(ToLowerUnicode("ΣΟΦΊΑ"), "σοφία");  // simple mapping: no final sigma
  EXPECT_EQ(ToLowerUnicode("İ"), "i");  // the simple mapping gives one code point
  // The byte 0xff can't occur in UTF-8 and must come through unchanged between lowered neighbours.
  // The literal is split because B would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(ToLowerUnicode(std::string("A\xff" "B", 3)), std::string("a\xff" "b", 3));
}

}  // namespace
}  // namespace jobs
