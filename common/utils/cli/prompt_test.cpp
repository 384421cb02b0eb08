/*
 * Drives Confirm with a pipe in place of the terminal and a string stream in place of the screen,
 * then checks the decision, the exact escape sequences and, for a failed output, that no input is
 * consumed. The helper closes the write end before asking, so input without a newline ends in end
 * of file instead of blocking.
 */
#include "common/utils/cli/prompt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace dorvu::cli {
namespace {

bool Answer(const std::string& input, std::string* shown = nullptr) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The whole input is written before anything reads it, so it must fit in the pipe's buffer.
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  std::ostringstream out;
  bool yes = Confirm("Remove it?", fds[0], out);
  close(fds[0]);
  if (shown) *shown = out.str();
  return yes;
}

TEST(PromptTest, OnlyYConfirms) {
  struct Case {
    const char* input;
    bool yes;
  } cases[] = {{"y\n", true}, {"Y\n", true}, {"y", true},    {"y\r\n", true}, {"yes\n", false},
               {"n\n", false}, {"\n", false}, {"", false},   {" y\n", false}};
  for (const auto& c : cases) EXPECT_EQ(Answer(c.input), c.yes) << c.input;
}

TEST(PromptTest, Layout) {
  std::string shown;
  Answer("y\nmore input stays unread\n", &shown);
  // The stream keeps the erased question, so the captured text holds both the question and the
  // outcome.
  EXPECT_EQ(shown,
            "\x1b[1;34m?\x1b[0m \x1b[1mRemove it?\x1b[0m? \x1b[2m[y/N]\x1b[0m "
            "\r\x1b[K\x1b[1;32m\u2714\x1b[0m \x1b[1mRemove it?\x1b[0m\x1b[1m:\x1b[0m y\n");
  Answer("no\n", &shown);
  EXPECT_NE(shown.find("\r\x1b[K\x1b[1;31m\u2717\x1b[0m \x1b[1mRemove it?\x1b[0m\x1b[1m:\x1b[0m \n"),
            std::string::npos);
}

TEST(PromptTest, QuestionThatCannotBeShownDeclinesUnread) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "y\n", 2), 2);
  close(fds[1]);
  std::ostream closed(nullptr);  // every write fails
  EXPECT_FALSE(Confirm("Remove it?", fds[0], closed));
  char rest[4];
  EXPECT_EQ(read(fds[0], rest, sizeof rest), 2) << "the answer stays unread";
  close(fds[0]);
}

}  // namespace
}  // namespace dorvu::cli
