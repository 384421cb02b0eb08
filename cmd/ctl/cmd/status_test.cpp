#include "cmd/ctl/cmd/status.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/utils/cli/output.h"

namespace dorvu::ctl {
namespace {

// Restores the process streams of the tool's writers even when a check fails.
class StreamsGuard {
 public:
  StreamsGuard(std::ostream* out, std::ostream* err) { cli::SetStreams(out, err); }
  ~StreamsGuard() { cli::SetStreams(nullptr, nullptr); }
};

TEST(StatusTest, AFailedWriteOfStandardOutputIsAnError) {
  std::ostringstream err;
  {
    std::ostringstream out;
    StreamsGuard guard(&out, &err);
    cli::Out() << "table";
    EXPECT_FALSE(FlushStandardOutput());
  }
  {
    // A writer that failed earlier (its flush to a full disk) stays failed.
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    StreamsGuard guard(&out, &err);
    Error e = FlushStandardOutput();
    ASSERT_TRUE(e);
    EXPECT_EQ(e.Message().rfind("write error on standard output", 0), 0u) << e.Message();
  }
}

}  // namespace
}  // namespace dorvu::ctl
