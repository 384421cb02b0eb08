// Failures are failures: every command that calls a service, run against the
// in-memory platform with the call's method failing, with no platform
// registered (404) and with no bus at all (500), ends with exit status 1 and
// the error on standard error, its standard output as far as the failure
// allows. Also the floods whose platform stops in their middle, standard
// output that cannot be written, hostile environments and flag values, and
// the start-up checks of the test platform itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/platform_test.h"
#include "tests/fixtures/stalled_bus.h"
#include "tests/fixtures/umask_guard.h"

namespace dorvu::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every method the commands call.
const char* const kMethods[] = {
    "/idm.ACLService/CreateACL",         "/idm.ACLService/DeleteACL",       "/idm.ACLService/SearchACL",
    "/idm.RoleService/CreateRole",       "/idm.RoleService/DeleteRole",     "/idm.RoleService/SearchRole",
    "/idm.UserService/CreateUser",       "/idm.UserService/DeleteUser",     "/idm.UserService/SearchUser",
    "/idm.WorkspaceService/SearchWorkspace",
    "/jobs.JobService/PutJob",           "/mailer.MailerService/SendMail",  "/sync.SyncEndpoint/TriggerResync",
    "/tree.NodeProvider/ListNodes",      "/tree.NodeProvider/ReadNode",     "/tree.NodeReceiver/CreateNode",
    "/tree.NodeReceiver/UpdateNode",     "/tree.NodeReceiverStream/CreateNodeStream",
    "/tree.NodeVersioner/CreateVersion", "/tree.NodeVersioner/ListVersions",
};

// The line logger's prefix.
const std::string kStamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
const std::string kTimeLine = R"(time  \S+\n)";

json Seed() {
  return json::parse(R"({
    "datasources": ["ds1"],
    "nodes": [
      {"Uuid": "n-image", "Path": "ds1/image.png", "Type": "LEAF"},
      {"Uuid": "n-alice", "Path": "personal/alice", "Type": "COLLECTION"}
    ],
    "users": [{"Uuid": "u-alice", "Login": "alice"}],
    "roles": [{"Uuid": "U1", "Label": "alice", "UserRole": true}],
    "workspaces": [{"UUID": "W1", "Label": "myws", "Slug": "myws"}],
    "acls": [{"Action": {"Name": "read", "Value": "1"}, "RoleID": "U1", "WorkspaceID": "W1", "NodeID": "n-image"}]
  })");
}

struct Case {
  Case(std::string label, std::vector<std::string> args, std::string out, std::string out_unreachable = "=",
       std::string input = "", std::vector<std::string> no_files = {})
      : label(std::move(label)),
        args(std::move(args)),
        out(std::move(out)),
        out_unreachable(std::move(out_unreachable)),
        input(std::move(input)),
        no_files(std::move(no_files)) {}
  std::string label;
  std::vector<std::string> args;
  // Standard output, a regular expression over all of it, when the call
  // fails at the service ...
  std::string out;
  // ... and when the service cannot be reached at all (no platform, no bus);
  // "=" for the same as `out`.
  std::string out_unreachable;
  std::string input;
  // Files the command must not leave behind, in its working folder.
  std::vector<std::string> no_files;
};

// The commands and what they print up to their first call's failure.
std::vector<Case> FirstCallCases() {
  const std::string usage_and_error = R"([\s\S]*)";
  return {
      {"acl create", {"acl", "create", "-a", "read"}, ""},
      {"acl delete", {"acl", "delete", "-a", "read"}, ""},
      {"acl search", {"acl", "search"}, ""},
      // An opening error is the run step's error: its text on standard output.
      {"acl patch-recycle-personal", {"acl", "patch-recycle-personal"}, "", usage_and_error},
      {"data list", {"data", "list"}, kTimeLine},
      {"data list --recursive", {"data", "list", "-r", "-p", "ds1"}, kTimeLine},
      // The loaders' own log lines may come first; no table.
      {"data list --user", {"data", "list", "--user", "U1"}, "[^+]*"},
      {"data read", {"data", "read", "-u", "n-image"}, ""},
      {"data create", {"data", "create", "-p", "/a"}, ""},
      {"data create --flood", {"data", "create", "-p", "/a", "--flood", "3"}, ""},
      {"data sync", {"data", "sync", "--service", "varlo.grpc.data.sync.ds1"}, ""},
      {"data benc-create", {"data", "benc-create", "--path", "/b"}, ""},
      // One group: a stalled bus makes each group wait out its own connect.
      {"data benc-create --flood",
       {"data", "benc-create", "--path", "/b", "--flood", "4", "--batch", "4", "--output", "flood.json"},
       "",
       "=",
       "",
       {"flood.json"}},
      {"data benc-create --flood-soft",
       {"data", "benc-create", "--path", "/b", "--flood-soft", "2", "--output", "soft.csv"},
       "",
       "=",
       "",
       {"soft.csv"}},
      {"data benc-stream-create",
       {"data", "benc-stream-create", "--path", "/s", "--flood", "2", "--output", "stream.csv"},
       "",
       "=",
       "",
       {"stream.csv"}},
      {"data version create", {"data", "version", "create", "-u", "n-image"}, ""},
      {"data version list", {"data", "version", "list", "-u", "n-image"}, ""},
      {"meta put", {"meta", "put", "-u", "n-image", "-k", "tags", "-v", "[]"}, ""},
      {"meta read", {"meta", "read", "-u", "n-image"}, ""},
      {"role create", {"role", "create", "-u", "R1"}, ""},
      {"role delete", {"role", "delete", "-u", "R1"}, ""},
      // A search that cannot be opened still shows its empty table; a broken
      // stream shows none.
      {"role search", {"role", "search", "-u", "*"}, "", "\\+----\\+------\\+\n\\| ID \\| NAME \\|\n\\+----\\+------\\+\n\\+----\\+------\\+\n"},
      {"user create", {"user", "create", "-u", "bob", "-p", "secret"}, ""},
      {"user delete", {"user", "delete", "-u", "alice"}, R"([\s\S]*)", "=", "y\n"},
      {"user search", {"user", "search"}, "", usage_and_error},
      {"user set-profile",
       {"user", "set-profile", "-u", "alice", "--profile", "admin"},
       "Cannot list users for login alice: [^\n]+"},
      {"user unlock", {"user", "unlock", "-u", "alice"}, "Cannot list users for login alice: [^\n]+"},
      {"jobs mailer-digest", {"jobs", "mailer-digest", "--users", "alice"}, ""},
      {"jobs mailer-test",
       {"jobs", "mailer-test", "--from", "a@x", "--to", "b@x", "--subject", "s", "--content", "c"},
       ""},
      {"jobs sync-config", {"jobs", "sync-config"}, ""},
      {"jobs sync-users", {"jobs", "sync-users"}, ""},
      {"jobs sync-workspaces", {"jobs", "sync-workspaces"}, ""},
  };
}

class CallFailuresTest : public PlatformTest {
 protected:
  // Runs every case; `unreachable` picks the expected output of a service
  // that cannot be reached, `error` is a pattern the standard error must hold.
  // With `within`, each run must end before it.
  // Returns the runs, in the order of the cases.
  std::vector<RunResult> RunAll(const std::vector<Case>& cases, bool unreachable, const std::string& error,
                                const std::map<std::string, std::optional<std::string>>& env = {},
                                std::optional<std::chrono::seconds> within = std::nullopt) {
    std::vector<RunResult> runs;
    for (const Case& c : cases) {
      RunOptions opts = Options(env);
      opts.stdin_data = c.input;
      const auto start = std::chrono::steady_clock::now();
      RunResult r = RunTool(c.args, opts);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_FALSE(r.timed_out) << c.label;
      if (within) {
        EXPECT_LT(took, *within) << c.label;
      }
      EXPECT_EQ(r.status, 1) << c.label << "\n" << r.out << r.err;
      EXPECT_TRUE(std::regex_search(r.err, std::regex(error))) << c.label << ": no error on standard error:\n" << r.err;
      const std::string& out = unreachable && c.out_unreachable != "=" ? c.out_unreachable : c.out;
      EXPECT_TRUE(std::regex_match(r.out, std::regex(out))) << c.label << ": standard output:\n" << r.out;
      for (const std::string& f : c.no_files)
        EXPECT_FALSE(fs::exists(work_.path() + "/" + f)) << c.label << " left " << f;
      runs.push_back(std::move(r));
    }
    return runs;
  }

  // dorvu-ctl in the work folder, pointed at the platform when there is one.
  RunOptions Options(const std::map<std::string, std::optional<std::string>>& env) const {
    RunOptions opts;
    if (platform_) opts.env = platform_->Env();
    opts.env["HOME"] = home_.path();
    opts.env["XDG_CONFIG_HOME"] = std::nullopt;
    for (const auto& [k, v] : env) opts.env[k] = v;
    opts.cwd = work_.path();
    return opts;
  }

  TempDir work_;
};

TEST_F(CallFailuresTest, FailedFirstCalls) {
  std::vector<std::string> args{"--bench-index"};
  for (const char* m : kMethods) args.insert(args.end(), {"--fail", std::string(m) + "=injected failure"});
  StartPlatform(Seed(), args);
  RunAll(FirstCallCases(), false, "injected failure");
}

TEST_F(CallFailuresTest, NoPlatformRegistered) {
  // The bus alone.
  auto nats = fixtures::NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().Message();
  RunAll(FirstCallCases(), true, R"("code":404)", {{"VARLO_REGISTRY_ADDRESS", (*nats)->Address()}});
}

TEST_F(CallFailuresTest, NoBus) {
  RunAll(FirstCallCases(), true, R"("code":500)", {{"VARLO_REGISTRY_ADDRESS", std::string("127.0.0.1:1")}});
}

// A bus that greets and then never answers: every command gives the 500
// error record within a few seconds, and the address's credentials are not
// in it.
TEST_F(CallFailuresTest, StalledBus) {
  auto bus = fixtures::StalledBus::Start(fixtures::StalledBus::kGreetThenNothing);
  ASSERT_TRUE(bus.ok()) << bus.error().Message();
  const std::string shown = "nats://\\*\\*\\*:\\*\\*\\*@" + (*bus)->Address();
  const std::vector<Case> cases = FirstCallCases();
  std::vector<RunResult> runs =
      RunAll(cases, true, R"("code":500[^\n]*)" + shown + "|" + shown + R"([^\n]*"code":500)",
             {{"VARLO_REGISTRY_ADDRESS", "nats://admin:pw-secret@" + (*bus)->Address()}}, std::chrono::seconds(5));
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ((runs[i].out + runs[i].err).find("pw-secret"), std::string::npos) << cases[i].label;
}

// The calls after a successful first one.
TEST_F(CallFailuresTest, FailedLaterCalls) {
  StartPlatform(Seed(), {"--fail", "/idm.UserService/CreateUser=injected failure", "--fail",
                         "/idm.UserService/DeleteUser=injected failure", "--fail",
                         "/idm.ACLService/CreateACL=injected failure"});
  RunAll({
             {"acl patch-recycle-personal", {"acl", "patch-recycle-personal"}, ""},
             {"user delete", {"user", "delete", "-u", "alice"}, R"([\s\S]*)", "=", "y\n"},
             {"user set-profile",
              {"user", "set-profile", "-u", "alice", "--profile", "admin"},
              R"(could not update profile for \[alice\], skipping and continuing.\n Error message: [^\n]+)"},
             {"user unlock",
              {"user", "unlock", "-u", "alice"},
              R"(could not update user \[alice\], skipping.\n Error message: [^\n]+)"},
         },
         false, "injected failure");
  RunResult patch = RunTool({"acl", "patch-recycle-personal"}, Options({}));
  EXPECT_TRUE(std::regex_search(patch.err, std::regex("personal/alice\n" + kStamp + ".*injected failure"))) << patch.err;

  platform_.reset();
  StartPlatform(Seed(), {"--fail", "/idm.RoleService/CreateRole=injected failure", "--fail",
                         "/tree.NodeProvider/ListNodes=injected failure"});
  RunAll({{"user create", {"user", "create", "-u", "bob", "-p", "secret"}, ""},
          // The roles, ACLs and workspaces load; the listing under the root breaks.
          {"data list --user --path", {"data", "list", "--user", "U1", "--path", "myws"}, ""}},
         false, "injected failure");
  RunResult listed = RunTool({"data", "list", "--user", "U1", "--path", "myws"}, Options({}));
  EXPECT_NE(listed.err.find(" We have a path  ds1/image.png\n"), std::string::npos) << listed.err;
}

using fixtures::UmaskGuard;

// How the platform goes in the middle of a flood.
enum class End { kStopped, kKilled };

class FloodFailuresTest : public CallFailuresTest {
 protected:
  // Runs `args` while the platform answers the first `answered` creations
  // and holds the others; once a held call has arrived the platform's
  // services are stopped or killed (the bus stays), in the middle of the
  // flood.
  RunResult RunAndEndPlatform(const std::vector<std::string>& args, int answered, End end) {
    RunResult r;
    RunOptions opts = Options({});
    std::jthread tool([&] { r = RunTool(args, opts); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (platform_->Calls(kCreate).size() <= static_cast<size_t>(answered) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(platform_->Calls(kCreate).size(), static_cast<size_t>(answered)) << "no held call arrived";
    if (end == End::kKilled) {
      platform_->KillServices();
    } else {
      platform_->StopServices();
    }
    tool.join();
    return r;
  }
  static constexpr const char* kCreate = "/tree.NodeReceiver/CreateNode";
  static constexpr End kEnds[] = {End::kStopped, End::kKilled};
  static const char* Name(End end) { return end == End::kKilled ? "killed" : "stopped"; }
};

TEST_F(FloodFailuresTest, BenchmarkFloodWithThePlatformGoneWritesNoFile) {
  for (End end : kEnds) {
    SCOPED_TRACE(Name(end));
    // The groups of 10 are the creations 0-10, 11-20, 21-30 ...: the first
    // held one opens the third group, sent once the second was answered in
    // full, so no answer is in flight when the platform goes.
    StartPlatform(Seed(), {"--bench-index", "--hold-after", std::string(kCreate) + "=21"});
    RunResult r = RunAndEndPlatform(
        {"data", "benc-create", "--path", "/b", "--flood", "200", "--batch", "10", "--output", "flood.json"}, 21,
        end);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);
    EXPECT_FALSE(fs::exists(work_.path() + "/flood.json"));
    // The flood went on to its end: every creation but the 21 answered ones
    // failed and printed its error, then the time report.
    std::regex error_line(kStamp + R"(\{"id":[^\n]*\n)");
    auto errors =
        std::distance(std::sregex_iterator(r.err.begin(), r.err.end(), error_line), std::sregex_iterator());
    EXPECT_EQ(errors, 179) << r.err.substr(0, 2000);
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\[Time taken : [^\]]+\]\n$)")))
        << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    platform_.reset();
  }
}

TEST_F(FloodFailuresTest, CreationFloodWithThePlatformGoneEndsNonZero) {
  for (End end : kEnds) {
    SCOPED_TRACE(Name(end));
    StartPlatform(Seed(), {"--hold-after", std::string(kCreate) + "=3"});
    RunResult r = RunAndEndPlatform({"data", "create", "-p", "/a", "--flood", "12"}, 3, end);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.err;
    // One line per task: the three answered ones, then nine failures. The
    // tasks run at once, so a held call may arrive before the third answer
    // has left: a killed platform may not have sent it.
    auto count = [&](const std::string& pattern) {
      std::regex line(kStamp + pattern + R"(\n)");
      return std::distance(std::sregex_iterator(r.err.begin(), r.err.end(), line), std::sregex_iterator());
    };
    const auto answered = count(R"(Success:true [^\n]* <nil>)");
    EXPECT_EQ(count(R"([^\n]*)"), 12) << r.err;
    if (end == End::kStopped) {
      EXPECT_EQ(answered, 3) << r.err;
    } else {
      EXPECT_LE(answered, 3) << r.err;
    }
    EXPECT_EQ(count(R"(<nil> \{[^\n]*\})"), 12 - answered) << r.err;
    platform_.reset();
  }
}

// Result files are created with their mode before the umask, whatever the
// flood's tasks do meanwhile.
TEST_F(FloodFailuresTest, FloodResultFileHasItsModeUnderTheUmask) {
  StartPlatform(Seed(), {"--bench-index"});
  UmaskGuard mask(022);
  RunResult r = RunTool({"data", "benc-create", "--path", "/m", "--flood", "300", "--batch", "100", "--output",
                         "mode.json"},
                        Options({}));
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  struct stat st {};
  ASSERT_EQ(stat((work_.path() + "/mode.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(CallFailuresTest, StandardOutputThatCannotBeWritten) {
  StartPlatform(Seed());
  for (const auto& args : std::vector<std::vector<std::string>>{{"role", "search", "-u", "*"}, {"version"}}) {
    RunResult r = e2e::Run(ToolPath(), args, Options({}), "/dev/full");
    EXPECT_EQ(r.status, 1) << args[0] << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(kStamp + "write error on standard output"))) << r.err;
  }
}

// A closed standard output (the reader of its pipe gone before the tool
// starts, SIGPIPE at its default) is the same failure for every command that
// writes to it: exit status 1 and the write error as the last line of
// standard error, never the signal. Nothing asked on standard output is taken as answered.
TEST_F(CallFailuresTest, ClosedStandardOutputIsAWriteError) {
  StartPlatform(Seed());
  struct {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"--help"}, ""},
      {{}, ""},
      {{"version"}, ""},
      {{"doc", "--help"}, ""},
      {{"help", "data"}, ""},
      {{"data", "tree-gen"}, ""},
      {{"data", "tree-gen", "--path", "tree"}, "y\n"},
      {{"data", "delete"}, ""},
      {{"data", "move"}, ""},
      {{"meta"}, ""},
      {{"foo"}, ""},
      {{"data", "lsit"}, ""},
      {{"version", "now"}, ""},
      {{"version", "--bogus"}, ""},
      {{"jobs", "mailer-digest"}, ""},
      {{"data", "list"}, ""},
      {{"data", "read", "-u", "n-image"}, ""},
      {{"meta", "read", "-u", "n-image"}, ""},
      {{"role", "search", "-u", "*"}, ""},
      {{"user", "search"}, ""},
      {{"user", "delete", "-u", "alice"}, "y\n"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    RunOptions opts = Options({});
    opts.closed_stdout = true;
    opts.stdin_data = c.input;
    RunResult r = RunTool(c.args, opts);
    EXPECT_EQ(r.signal, 0) << label;
    EXPECT_EQ(r.status, 1) << label << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(kStamp + "write error on standard output: broken pipe\n$")))
        << label << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(work_.path() + "/tree/file1")) << "the tree-gen question was never shown";
  EXPECT_TRUE(platform_->Calls("/idm.UserService/DeleteUser").empty()) << "the deletion was never confirmed";
}

// A configuration home the kernel cannot take as a path: the data directory's
// fatal line, never a crash.
TEST_F(CallFailuresTest, DeepConfigurationHomeIsFatal) {
  std::string deep = work_.path();
  for (int i = 0; i < 40000; ++i) deep += "/d";
  struct {
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", deep}}, {"version"}, "Could not create local data dir"},
      {{{"HOME", deep}}, {"role", "search", "-u", "*"}, "Could not create local data dir"},
      {{}, {"data", "tree-gen", "--path", deep}, "file name too long"},
  };
  for (const auto& c : cases) {
    RunResult r = RunTool(c.args, Options(c.env));
    EXPECT_EQ(r.status, 1) << c.args[0] << r.err.substr(0, 300);
    EXPECT_TRUE(std::regex_search(r.err.substr(0, 200), std::regex("^" + kStamp + ".*"))) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err.substr(0, 300);
  }
  EXPECT_FALSE(fs::exists(work_.path() + "/d"));
}

// Text flags become Protocol Buffers text fields: a value that is not UTF-8
// is refused before anything is sent, and so is a data source or a service
// name, which a lookup sends to the registry. A flag that names a local file
// or the registry takes any bytes.
TEST_F(CallFailuresTest, TextFlagsMustBeUtf8) {
  StartPlatform(Seed());
  const std::string bad = "al\xff" "ce";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"user", "create", "-u", bad, "-p", "pw"},
           {"user", "create", "-u", "bob", "-p", bad},
           {"acl", "create", "-a", bad},
           {"role", "delete", "-u", "R1", "-u", bad},
           {"meta", "put", "-u", "n-image", "-k", "tags", "-v", bad},
           {"jobs", "mailer-digest", "--users", "alice," + bad},
           {"data", "create", "-p", bad},
           {"data", "--source", bad, "list"},
           {"data", "sync", "--service", bad}}) {
    RunResult r = RunTool(args, Options({}));
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("not valid UTF-8 (byte "), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find(bad), std::string::npos) << "the value is not echoed: it may be a password";
  }
  EXPECT_TRUE(platform_->Journal().empty());

  RunOptions opts = Options({});
  opts.stdin_data = "n\n";
  RunResult tree = RunTool({"data", "tree-gen", "--path", work_.path() + "/" + bad}, opts);
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_TRUE(fs::is_directory(work_.path() + "/" + bad));
  ASSERT_TRUE(fs::create_directory(work_.path() + "/doc-" + bad));
  RunResult doc = RunTool({"doc", "--path", work_.path() + "/doc-" + bad}, Options({}));
  EXPECT_EQ(doc.status, 0) << doc.err;
  EXPECT_TRUE(fs::exists(work_.path() + "/doc-" + bad + "/dorvu-ctl.md"));
  // The registry's name is only compared with the one the tool knows.
  RunResult registry = RunTool({"--registry", bad, "version"}, Options({}));
  EXPECT_EQ(registry.status, 1);
  EXPECT_NE(registry.err.find("registry not supported"), std::string::npos) << registry.err;
  EXPECT_EQ(registry.err.find("UTF-8"), std::string::npos) << registry.err;
}

// The test platform refuses what would make a test read nothing.
TEST(PlatformStartupTest, UnusableJournalAndEmptyFaultAreRefused) {
  TempDir dir;
  struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--journal", dir.path() + "/missing/journal.jsonl"}, "--journal: open " + dir.path() + "/missing/journal.jsonl"},
      {{"--journal", dir.path()}, "--journal: open " + dir.path()},
      {{"--fail", "=boom"}, "--fail: empty method name"},
      {{"--fail", ""}, "--fail: empty method name"},
      {{"--hold-after", "/tree.NodeReceiver/CreateNode"}, "--hold-after needs METHOD=N"},
  };
  for (const auto& c : cases) {
    RunResult r = e2e::Run(fixtures::PlatformPath(), c.args, RunOptions{});
    EXPECT_NE(r.status, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ready"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace dorvu::e2e
