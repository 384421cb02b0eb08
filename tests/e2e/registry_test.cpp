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

// A registry address that reaches no bus, in every shape that carries a
// password: the failed call's error names the address without the password,
// on either stream.
TEST(RegistrySwitchTest, AWrongAddressNeverShowsItsPassword) {
  const std::string password = "Qx7k-Zt9w";
  struct Case {
    std::string address;
    std::vector<std::string> secrets;  // must not show
  } cases[] = {
      {"nats://u:Qx7k/Zt9w@127.0.0.1:1", {"Qx7k/Zt9w"}},
      {"nats://u:Qx7k?Zt9w@127.0.0.1:1", {"Qx7k?Zt9w"}},
      {"nats://u:Qx7k#Zt9w@127.0.0.1:1", {"Qx7k#Zt9w"}},
      {"nats://u:Qx7k@Zt9w@127.0.0.1:1", {"Qx7k@Zt9w"}},
      {"nats://127.0.0.1:1,nats://u:" + password + "@127.0.0.1:2", {password}},
      {"127.0.0.1:1 nats://u:" + password + "@127.0.0.1:2", {password}},
      {"nats://a:Wv3n-Hq8c@127.0.0.1:1, nats://u:" + password + "@127.0.0.1:2", {password, "Wv3n", "Hq8c"}},
      {"tls://u:" + password + "@127.0.0.1:1", {password}},
      {"NATS://u:" + password + "@127.0.0.1:1", {password}},
      {"nats:/u:" + password + "@127.0.0.1:1", {password}},
      {"u:" + password + "@127.0.0.1:1", {password}},
  };
  const std::vector<std::vector<std::string>> commands = {{"user", "search", "-l", "alice"}, {"data", "list"}};
  for (const auto& c : cases) {
    for (const auto& args : commands) {
      SCOPED_TRACE(c.address + " / " + args[0] + " " + args[1]);
      RunOptions opts;
      opts.env["VARLO_REGISTRY_ADDRESS"] = c.address;
      RunResult r = RunTool(args, opts);
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.out + r.err, "");
      std::vector<std::string> secrets = c.secrets;
      secrets.insert(secrets.end(), {"Qx7k", "Zt9w"});
      for (const auto& secret : secrets) {
        EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " on standard output:\n" << r.out;
        EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " on standard error:\n" << r.err;
      }
    }
  }
}

}  // namespace
}  // namespace dorvu::e2e
