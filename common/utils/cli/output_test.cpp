/*
 * Checks the text form of durations given as nanosecond counts, from zero and fractions of a
 * second up to hours, with one negative value.
 */
#include "common/utils/cli/output.h"

#include <gtest/gtest.h>

namespace dorvu::cli {
namespace {

TEST(DurationText, Forms) {
  using std::chrono::nanoseconds;
  struct {
    int64_t ns;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1µs"},
      {12345, "12.345µs"},
      {1234567, "1.234567ms"},
      {1000000, "1ms"},
      {2500000000, "2.5s"},
      {90000000000, "1m30s"},
      {3603100000000, "1h0m3.1s"},
      {-1500000000, "-1.5s"},
      {3600000000000, "1h0m0s"},
  };
  // A failure also prints the nanosecond count, which names the case.
  for (const auto& c : cases) EXPECT_EQ(DurationText(nanoseconds(c.ns)), c.text) << c.ns;
}

}  // namespace
}  // namespace dorvu::cli
