// A secret given to dorvu-ctl never shows when a service echoes it back in an
// error: the in-memory platform fails the call with a message that carries
// the secret in each form a service may quote it, and the tool prints the
// error with every one of them masked, on either stream.
#include <gtest/gtest.h>

#include "tests/e2e/platform_test.h"
#include "tests/fixtures/secret_forms.h"

namespace dorvu::e2e {
namespace {

using fixtures::GoJson;

// The failure message: the secret in each form that a service may send,
// each after its name, and once inside a text-format field. The error record
// that carries the message escapes it once more.
std::string FailureMessage(const std::string& secret, bool masked) {
  std::string m = "refused";
  for (const auto& form : fixtures::SecretForms()) {
    if (form.escapes < 3) m += " " + form.name + "=" + (masked ? "***" : form.form(secret)) + ";";
  }
  return m + " quoted=password:\"" + (masked ? "***" : absl::CEscape(secret)) + "\"";
}

class SecretsTest : public PlatformTest {};

TEST_F(SecretsTest, AnEchoedSecretIsMaskedInEveryForm) {
  const std::string secret = "Kp7\"Wq\\Zr\tMx\x01Lv/N'e\xc3\xa9-\xf0\x9f\x98\x80<&";
  struct Case {
    const char* name;
    std::vector<std::string> failing;  // methods that fail with the message
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
  } cases[] = {
      {"user create, the user", {"/idm.UserService/CreateUser"}, {"user", "create", "-u", "alice", "-p", secret}, {}},
      {"user create, the role", {"/idm.RoleService/CreateRole"}, {"user", "create", "-u", "alice", "-p", secret}, {}},
      {"jobs sync-config", {"/jobs.JobService/PutJob"}, {"jobs", "sync-config"},
       {{"VARLO_MIGRATION_CONFIG_PASSWORD", secret}}},
      {"jobs sync-workspaces", {"/jobs.JobService/PutJob"}, {"jobs", "sync-workspaces"},
       {{"VARLO_MIGRATION_WORKSPACES_PASSWORD", secret}}},
      {"jobs sync-config, the server's credentials", {"/jobs.JobService/PutJob"}, {"jobs", "sync-config"},
       {{"VARLO_MIGRATION_URL", "http://admin:" + secret + "@old.example:8080"}}},
  };
  const std::string message = FailureMessage(secret, false);
  // The error record carries the message as JSON.
  const std::string masked = GoJson(FailureMessage(secret, true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> platform_args;
    for (const auto& m : c.failing) platform_args.insert(platform_args.end(), {"--fail", m + "=" + message});
    StartPlatform(nlohmann::json::object(), platform_args);
    RunResult r = Tool(c.args, c.env);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(masked), std::string::npos) << r.err;
    for (const std::string& fragment : {std::string("Kp7"), std::string("Wq"), std::string("Zr"),
                                        std::string("Mx"), std::string("Lv")}) {
      EXPECT_EQ(r.out.find(fragment), std::string::npos) << fragment << " on standard output:\n" << r.out;
      EXPECT_EQ(r.err.find(fragment), std::string::npos) << fragment << " on standard error:\n" << r.err;
    }
  }
}

}  // namespace
}  // namespace dorvu::e2e
