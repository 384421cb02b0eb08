// The registry switch runs before every command but never connects: a
// command that calls no service works with no NATS server reachable. A bus
// that stalls ends a command that calls a service with the 500 error record
// within a few seconds.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/e2e/tool_runner.h"
#include "tests/fixtures/stalled_bus.h"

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

TEST(RegistrySwitchTest, ABusThatGreetsAndThenStallsGivesThe500ErrorInTime) {
  auto bus = fixtures::StalledBus::Start(fixtures::StalledBus::kGreetThenNothing);
  ASSERT_TRUE(bus.ok()) << bus.error().Message();
  const std::string address = "nats://admin:pw-secret@" + (*bus)->Address();
  const std::vector<std::vector<std::string>> commands = {
      {"role", "search", "-u", "*"},
      {"data", "list"},
      {"user", "search", "-l", "alice"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunTool(args, {{{"VARLO_REGISTRY_ADDRESS", address}}, "", std::chrono::seconds(60), ""});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.timed_out);
    EXPECT_LT(took, std::chrono::seconds(5));
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(R"("code":500)"), std::string::npos) << all;
    EXPECT_NE(all.find("nats: cannot connect to nats://***:***@" + (*bus)->Address() + ": Timeout"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("pw-secret"), std::string::npos) << all;
  }
}

}  // namespace
}  // namespace dorvu::e2e
