/*
 * Checks how operands are joined and what a fatal call writes before it exits. The fixture catches
 * the output in a string stream and replaces the exit with a throw.
 */
#include "common/log/line_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace dorvu::log {
namespace {

struct ExitCalled {
  int status;
};

class LineLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLineOutput(&out_);
    // The throw leaves ExitProcess before it reaches _exit, so the test process lives on.
    SetExitFunction([](int status) { throw ExitCalled{status}; });
  }
  void TearDown() override {
    // The logger holds a plain pointer to out_, so it must be reset before the fixture is
    // destroyed.
    SetLineOutput(nullptr);
    SetExitFunction(nullptr);
  }
  std::ostringstream out_;
};

TEST_F(LineLoggerTest, JoinRules) {
  Error err = Error::New("connection refused");
  // Print and Fatalln: blanks everywhere.
  EXPECT_EQ(JoinPrint({"Could not open a stream", err}), "Could not open a stream connection refused");
  // Fatal: a blank only between two non-text operands.
  EXPECT_EQ(JoinSprint({"Could not open a stream", err}), "Could not open a streamconnection refused");
  // Blanks fall only between err and 3 and between 4 and 5; "x" suppresses them on both its sides.
  EXPECT_EQ(JoinSprint({err, 3, "x", 4, 5}), "connection refused 3x4 5");
  EXPECT_EQ(JoinSprint({Error()}), "<nil>");
}

TEST_F(LineLoggerTest, PrefixAndFatalExit) {
  Print({"hello", 42});
  EXPECT_THAT(out_.str(), ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} hello 42\n"));
  out_.str("");
  try {
    Fatal({"registry not supported"});
    FAIL() << "Fatal returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_THAT(out_.str(), ::testing::EndsWith(" registry not supported\n"));
}

}  // namespace
}  // namespace dorvu::log
