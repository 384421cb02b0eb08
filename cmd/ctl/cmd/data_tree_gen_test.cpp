#include "cmd/ctl/cmd/data_tree_gen.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace dorvu::ctl {
namespace {

TEST(TreeGenTest, FolderBudget) {
  struct Case {
    int64_t width, depth;
    std::optional<int64_t> want;
  } cases[] = {
      {2, 2, 6},   {3, 1, 3},   {2, 0, 0},   {5, -3, 0},  {10, 3, 1110}, {1, 1000000000000, 1000000000000},
      {0, 7, 0},   {-1, 3, -1}, {-1, 4, 0},  {-2, 3, -6},
      {10, 18, 1111111111111111110},
      {10, 19, std::nullopt},  // does not fit
      {2, 64, std::nullopt},
      {std::numeric_limits<int64_t>::max(), 2, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(count(c.width, c.depth), c.want) << c.width << "^" << c.depth;
}

TEST(TreeGenTest, Answers) {
  struct Case {
    const char* input;
    const char* word;   // nullptr: an error
    const char* error;
  } cases[] = {
      {"y\n", "y", nullptr},         {"  y  \n", "y", nullptr},  {"y", "y", nullptr},
      {"yes\n", "yes", nullptr},     {"\n", nullptr, "unexpected newline"},
      {"", nullptr, "EOF"},          {"y n\n", nullptr, "expected newline"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    Result<std::string> got = ReadAnswer(in);
    if (c.word) {
      ASSERT_TRUE(got.ok()) << c.input << got.error().Message();
      EXPECT_EQ(*got, c.word);
    } else {
      ASSERT_FALSE(got.ok()) << c.input;
      EXPECT_EQ(got.error().Message(), c.error) << c.input;
    }
  }
}

}  // namespace
}  // namespace dorvu::ctl
