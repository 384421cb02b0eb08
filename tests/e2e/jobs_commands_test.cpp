// The job and mail commands against nats-server and the in-memory platform:
// the jobs they post, the mail they send, and when they send nothing.
#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/platform_test.h"

namespace dorvu::e2e {
namespace {

using nlohmann::json;

// Checks the job and mail commands by the JSON form of the calls that reach the platform. A test
// starts the platform, runs the tool and then either passes the single recorded job through
// PostedJob, which verifies the common fields and returns it for closer checks, or reads the calls
// or the journal directly. PostedJob insists on exactly one job since the platform started, so a
// test that posts several has to restart the platform between them.
class JobsCommandsTest : public PlatformTest {
 protected:
  // The one job posted so far, checked for the fields every job has.
  json PostedJob() {
    auto calls = platform_->Calls("/jobs.JobService/PutJob");
    EXPECT_EQ(calls.size(), 1u);
    // The ASSERT macros return without a value and cannot be used in a function that returns json,
    // hence EXPECT and an explicit exit. Callers then index a null value, which yields more nulls
    // and failed comparisons instead of a crash.
    if (calls.size() != 1) return json();
    json job = calls[0]["request"]["Job"];
    // A version 1 UUID: the third group starts with the version digit 1, and the fourth with 8, 9,
    // a or b for the variant.
    static const std::regex v1(R"([0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
    EXPECT_TRUE(std::regex_match(job.value("ID", ""), v1)) << job.dump();
    EXPECT_EQ(job["Owner"], "varlo.system.user");
    EXPECT_EQ(job["AutoStart"], true);
    EXPECT_EQ(job["MaxConcurrency"], 1);
    // Callers read Actions[0] and rely on there being no second action.
    EXPECT_EQ(job["Actions"].size(), 1u);
    EXPECT_EQ(calls[0]["service"], "varlo.grpc.jobs");
    return job;
  }
};

TEST_F(JobsCommandsTest, MailerDigestForChosenUsers) {
  StartPlatform();
  RunResult r = Tool({"jobs", "mailer-digest", "--users", "a,b", "--drun"});
  ASSERT_EQ(r.status, 0) << r.err;
  json job = PostedJob();
  EXPECT_EQ(job["Label"], "Send Mail");
  // Here a comma separates users, so "a,b" becomes two logins. The parameters are strings, "true"
  // rather than a JSON boolean, and dryMail is present even when it was not given.
  EXPECT_EQ(job["Actions"][0], json::parse(R"({"ID":"broker.activity.actions.mail-digest",
      "UsersSelector":{"Users":[{"Login":"a"},{"Login":"b"}]},"Parameters":{"dryMail":"","dryRun":"true"}})"));
}

TEST_F(JobsCommandsTest, MailerDigestStarSelectsAllUsers) {
  StartPlatform();
  RunResult r = Tool({"jobs", "mailer-digest", "--users", "a", "--users", "*", "--dmail", "x@y"});
  ASSERT_EQ(r.status, 0) << r.err;
  json action = PostedJob()["Actions"][0];
  // One star among the values replaces the whole list: "a" is dropped and only the All flag is
  // sent.
  EXPECT_EQ(action["UsersSelector"], json::parse(R"({"All":true})"));
  EXPECT_EQ(action["Parameters"], json::parse(R"({"dryMail":"x@y","dryRun":"false"})"));
}

// Missing input is not treated as a failure: the command prints its help on stdout and exits with
// 0. The second case gives everything except the content.
TEST_F(JobsCommandsTest, MissingValuesShowTheHelpAndSendNothing) {
  StartPlatform();
  struct Case {
    std::vector<std::string> args;
    const char* help_start;
  } cases[] = {
      {{"jobs", "mailer-digest"}, "Creates and sends a job to the mail digest service job runner\n\nUsage:"},
      {{"jobs", "mailer-test", "--from", "a@x", "--to", "b@x", "--subject", "s"}, "Sends an email.\n\nUsage:"},
  };
  for (const auto& c : cases) {
    RunResult r = Tool(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.help_start, 0), 0u) << r.out;
  }
  // Checked once after the loop, as the journal covers both commands and must hold no call of any
  // kind.
  EXPECT_TRUE(platform_->Journal().empty());
}

TEST_F(JobsCommandsTest, MailerTestSendsOneMail) {
  StartPlatform();
  RunResult r = Tool({"jobs", "mailer-test", "--from", "a@x", "--from-name", "A", "--to", "b@x", "--subject", "Hi",
                      "--content", "Hello"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" success: true\n"), std::string::npos) << r.err;
  auto calls = platform_->Calls("/mailer.MailerService/SendMail");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["service"], "varlo.grpc.mailer");
  // The whole request is compared, so an unexpected extra field would fail. The recipient has no
  // Name key because none was given.
  EXPECT_EQ(calls[0]["request"], json::parse(R"({"Mail":{"From":{"Address":"a@x","Name":"A"},
      "To":[{"Address":"b@x"}],"Subject":"Hi","ContentPlain":"Hello"}})"));
}

TEST_F(JobsCommandsTest, RpcFailuresOfTheMailCommandsAreFatal) {
  // Both methods are set to fail from the start, so one platform serves all the commands below.
  StartPlatform(json::object(), {"--fail", "/jobs.JobService/PutJob=busy", "--fail",
                                 "/mailer.MailerService/SendMail=no relay"});
  RunResult digest = Tool({"jobs", "mailer-digest", "--users", "a"});
  EXPECT_EQ(digest.status, 1);
  EXPECT_NE(digest.err.find(" error {"), std::string::npos) << digest.err;
  EXPECT_NE(digest.err.find("busy"), std::string::npos) << digest.err;
  RunResult mail = Tool({"jobs", "mailer-test", "--from", "a", "--to", "b", "--subject", "s", "--content", "c"});
  EXPECT_EQ(mail.status, 1);
  EXPECT_NE(mail.err.find(" send mail {"), std::string::npos) << mail.err;
  // The sync commands report their failure as the other job commands do.
  for (const char* cmd : {"sync-config", "sync-users", "sync-workspaces"}) {
    RunResult sync = Tool({"jobs", cmd});
    EXPECT_EQ(sync.status, 1) << cmd;
    EXPECT_EQ(sync.out, "");
    EXPECT_NE(sync.err.find(" error {"), std::string::npos) << sync.err;
    EXPECT_NE(sync.err.find("busy"), std::string::npos) << sync.err;
    // A fatal failure ends the run before the time report that successful commands print.
    EXPECT_EQ(sync.err.find("[Time taken : "), std::string::npos) << sync.err;
  }
}

TEST_F(JobsCommandsTest, MigrationJobsReadTheirSettings) {
  StartPlatform();
  RunResult config = Tool({"jobs", "sync-config"},
                          {{"VARLO_MIGRATION_URL", "http://old"}, {"VARLO_MIGRATION_CONFIG_PASSWORD", "p"}});
  ASSERT_EQ(config.status, 0) << config.err;
  json job = PostedJob();
  EXPECT_EQ(job["Label"], "Sync Config");
  // Only the address and password were supplied; the user falls back to "admin", and the type is
  // filled in by the tool.
  EXPECT_EQ(job["Actions"][0], json::parse(R"({"ID":"actions.auth.sync-config",
      "Parameters":{"password":"p","type":"varlo8","url":"http://old","user":"admin"}})"));

  // Dropping the old platform first gives the next run an empty record. Otherwise PostedJob would
  // find two jobs and fail.
  platform_.reset();
  StartPlatform();
  RunResult ws = Tool({"jobs", "sync-workspaces"}, {{"VARLO_MIGRATION_USER", "root"}});
  ASSERT_EQ(ws.status, 0) << ws.err;
  job = PostedJob();
  EXPECT_EQ(job["Label"], "Sync Workspaces");
  // A supplied user replaces "admin", while the unset password and address are sent as empty
  // strings rather than left out.
  EXPECT_EQ(job["Actions"][0], json::parse(R"({"ID":"actions.auth.sync-workspaces",
      "Parameters":{"password":"","type":"varlo8","url":"","user":"root"}})"));

  platform_.reset();
  StartPlatform();
  RunResult users = Tool({"jobs", "sync-users"});
  ASSERT_EQ(users.status, 0) << users.err;
  job = PostedJob();
  EXPECT_EQ(job["Label"], "Sync Users DB");
  // This job carries no Parameters key at all, and the exact comparison would reject even an empty
  // one.
  EXPECT_EQ(job["Actions"][0], json::parse(R"({"ID":"actions.auth.sync-users"})"));
}

}  // namespace
}  // namespace dorvu::e2e
