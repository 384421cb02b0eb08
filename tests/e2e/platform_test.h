// A test fixture that runs dorvu-ctl against its own nats-server and
// in-memory platform (started per test, stopped by process id), with a
// temporary home folder.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/tool_runner.h"
#include "tests/fixtures/platform/platform_process.h"

namespace dorvu::e2e {

class PlatformTest : public ::testing::Test {
 protected:
  void StartPlatform(nlohmann::json seed = nlohmann::json::object(), std::vector<std::string> args = {}) {
    fixtures::PlatformConfig config;
    config.seed = std::move(seed);
    config.args = std::move(args);
    auto p = fixtures::PlatformProcess::Start(config);
    ASSERT_TRUE(p.ok()) << p.error().Message();
    platform_ = std::move(*p);
  }

  // dorvu-ctl pointed at the platform; `env` adds or removes variables.
  RunResult Tool(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {}) {
    return RunTool(args, ToolOptions(env));
  }

  // The same with `input` on standard input.
  RunResult ToolWithInput(const std::vector<std::string>& args, const std::string& input) {
    RunOptions opts = ToolOptions({});
    opts.stdin_data = input;
    return RunTool(args, opts);
  }

  // The run options of dorvu-ctl pointed at the platform, with `env` on top.
  RunOptions ToolOptions(const std::map<std::string, std::optional<std::string>>& env) const {
    RunOptions opts;
    opts.env = platform_->Env();
    opts.env["HOME"] = home_.path();
    opts.env["XDG_CONFIG_HOME"] = std::nullopt;
    for (const auto& [k, v] : env) opts.env[k] = v;
    opts.cwd = tool_cwd_;
    return opts;
  }

  // The decoded requests of a method, in arrival order.
  template <class M>
  std::vector<M> Sent(const std::string& method) const {
    return platform_->Requests<M>(method);
  }

  // The one single query packed in a query envelope.
  template <class Q, class Query>
  static Q Single(const Query& q) {
    Q out;
    EXPECT_EQ(q.subqueries_size(), 1);
    if (q.subqueries_size() == 1) {
      EXPECT_EQ(q.subqueries(0).type_url(), "type.googleapis.com/" + Q::descriptor()->full_name());
      EXPECT_TRUE(q.subqueries(0).UnpackTo(&out));
    }
    return out;
  }

  // The service names of the journaled calls of a method, in arrival order.
  std::vector<std::string> ServicesOf(const std::string& method) const {
    std::vector<std::string> out;
    for (const nlohmann::json& call : platform_->Calls(method)) out.push_back(call.value("service", ""));
    return out;
  }

  TempDir home_;
  // The working folder of dorvu-ctl; empty: the test's own.
  std::string tool_cwd_;
  std::unique_ptr<fixtures::PlatformProcess> platform_;
};

}  // namespace dorvu::e2e
