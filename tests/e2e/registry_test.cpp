// The registry switch runs before every command but never connects: a
// command that calls no service works with no NATS server reachable.
#include <gtest/gtest.h>

#include "tests/e2e/tool_runner.h"

namespace dorvu::e2e {
namespace {

TEST(RegistrySwitchTest, VersionNeedsNoBus) {
  for (const char* address : {"127.0.0.1:1", "nats://127.0.0.1:1", ""}) {
    RunOptions opts;
    opts.env["VARLO_REGISTRY_ADDRESS"] = std::string(address);
    RunResult r = RunTool({"version"}, opts);
    EXPECT_EQ(r.status, 0) << address << "\n" << r.err;
    EXPECT_NE(r.out.find("Command Line ("), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[Time taken : "), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace dorvu::e2e
