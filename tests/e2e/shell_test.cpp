// The command shell seen from outside: help, version, the registry setting,
// the error path and exit statuses, the data directory, the documentation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/e2e/tool_runner.h"

namespace dorvu::e2e {
namespace {

namespace fs = std::filesystem;

const char kRootHelp[] =
    "\n"
    "Varlo Dorvu client allows you to interact with the micro services directly. \n"
    "Most actions shall better be performed using the web frontend, but it can be handy to CRUD some specific data "
    "directly for automation or testing purposes.\n"
    "\n"
    "Usage:\n"
    "  dorvu-ctl [command]\n"
    "\n"
    "Available Commands:\n"
    "  acl         Manage Access Control List\n"
    "  data        Commands for managing indexed data\n"
    "  doc         Generate ReST documentation for this command\n"
    "  help        Help about any command\n"
    "  jobs        Manage scheduler Jobs\n"
    "  meta        Manage metadata micro-service\n"
    "  role        Manage roles\n"
    "  user        Manage users\n"
    "  version     Display current version of this software\n"
    "\n"
    "Flags:\n"
    "  -h, --help              help for dorvu-ctl\n"
    "      --registry string   Registry used to manage services (default \"nats\")\n"
    "\n"
    "Use \"dorvu-ctl [command] --help\" for more information about a command.\n";

const char kVersionUsage[] =
    "Usage:\n"
    "  dorvu-ctl version [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for version\n"
    "\n"
    "Global Flags:\n"
    "      --registry string   Registry used to manage services (default \"nats\")\n";

const std::regex kTimeReport(R"(\[Time taken : [0-9.]+(ns|µs|ms|s|m[0-9.]+s)\]\n)");
const std::regex kFatalRegistry(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} registry not supported\n)");
const std::regex kVersionBlock(
    "\n    Command Line \\(\\d+\\.\\d+\\.\\d+\\)\n    Published on \\d\\d [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d "
    "[+-]\\d{4}\n    Revision number [0-9a-f]{40}\n\n");

class ShellTest : public ::testing::Test {
 protected:
  RunResult Tool(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions opts;
    opts.env = std::move(env);
    opts.env.emplace("XDG_CONFIG_HOME", home_.path());
    return RunTool(args, opts);
  }
  TempDir home_;
};

TEST_F(ShellTest, RootAloneShowsHelpWithoutPreRun) {
  for (const char* registry : {"nats", "etcd"}) {
    RunResult r = Tool({}, {{"VARLO_REGISTRY", registry}});
    EXPECT_EQ(r.status, 0) << registry;
    EXPECT_EQ(r.out, kRootHelp) << registry;
    EXPECT_EQ(r.err, "") << registry;
  }
  RunResult r = Tool({"--help"});
  EXPECT_EQ(r.out, kRootHelp);
}

TEST_F(ShellTest, RegistrySettingFlagBeatsEnvironment) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> env;
    bool supported;
  } cases[] = {
      {{"version"}, std::nullopt, true},
      {{"version"}, "", true},  // set but empty counts as absent
      {{"version"}, "etcd", false},
      {{"version"}, "NATS", false},  // exact comparison
      {{"--registry", "nats", "version"}, "etcd", true},
      {{"version", "--registry=etcd"}, "nats", false},
      {{"help", "data"}, "etcd", false},  // help runs the pre-run step too
      {{"acl"}, "etcd", false},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    label += "env=" + c.env.value_or("<unset>");
    RunResult r = Tool(c.args, {{"VARLO_REGISTRY", c.env}});
    if (c.supported) {
      EXPECT_EQ(r.status, 0) << label;
      EXPECT_TRUE(std::regex_match(r.out, kVersionBlock)) << label << "\n" << r.out;
      EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << label << "\n" << r.err;
    } else {
      EXPECT_EQ(r.status, 1) << label;
      EXPECT_EQ(r.out, "") << label;
      EXPECT_TRUE(std::regex_match(r.err, kFatalRegistry)) << label << "\n" << r.err;
    }
  }
}

TEST_F(ShellTest, HelpOfACommand) {
  RunResult r = Tool({"version", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Display current version of this software\n\n") + kVersionUsage);
  EXPECT_EQ(r.err, "");

  // `help data` prints the group's help after the pre-run step, then the
  // time report.
  r = Tool({"help", "data"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Commands for managing indexed data.\n\nData are indexed", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Flags:\n  -h, --help            help for data\n      --source string   Source where the data "
                       "resides\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << r.err;
}

TEST_F(ShellTest, GroupsRunTheirStep) {
  RunResult r = Tool({"acl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("ACL are managed in a dedicated micro-service.\n", 0), 0u) << r.out;
  EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << r.err;

  r = Tool({"meta"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "meta called\n");
  EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << r.err;
}

// A word that names no command under a group, and a word after a command
// that takes none, fail like an unknown word after the root: the command's
// help on standard output, the error on standard error, the error's text on
// standard output, exit status 1, before the registry step (nothing is
// looked up, no time report).
TEST_F(ShellTest, MistypedAndExtraWordsFail) {
  enum Kind { kGroup, kLeaf };
  struct Case {
    std::vector<std::string> args;
    std::string help;     // the start of standard output
    std::string command;  // the command that refuses the word
    Kind kind;
    std::string word;
    std::string suggestion;  // empty: none
  } cases[] = {
      {{"data", "lsit"}, "Commands for managing indexed data.\n", "dorvu-ctl data", kGroup, "lsit", "list"},
      {{"jobs", "sync-user"}, "Manage scheduler Jobs\n", "dorvu-ctl jobs", kGroup, "sync-user", "sync-users"},
      {{"data", "version", "craete"}, "Manage files versioning\n", "dorvu-ctl data version", kGroup, "craete",
       "create"},
      {{"acl", "foo"}, "ACL are managed in a dedicated micro-service.\n", "dorvu-ctl acl", kGroup, "foo", ""},
      {{"meta", "raed", "-u", "n1"}, "Manage metadata micro-service.\n", "dorvu-ctl meta", kGroup, "raed", "read"},
      {{"user", "--help", "serch"}, "Manage users from command line", "dorvu-ctl user", kGroup, "serch", "search"},
      {{"role", "list"}, "Manage roles stored in dedicated service.\n", "dorvu-ctl role", kGroup, "list", ""},
      {{"version", "now"}, "Display current version of this software\n", "dorvu-ctl version", kLeaf, "now", ""},
      {{"doc", "out"}, "Generate ReStructuredText documentation", "dorvu-ctl doc", kLeaf, "out", ""},
      {{"data", "list", "varlods1"}, "List data indexed in Varlo.\n", "dorvu-ctl data list", kLeaf, "varlods1", ""},
      {{"data", "tree-gen", "root"}, "For testing the indexation process", "dorvu-ctl data tree-gen", kLeaf, "root",
       ""},
      {{"data", "delete", "-", "--source", "s"}, "[TODO] Delete a node in index\n", "dorvu-ctl data delete", kLeaf,
       "-", ""},
      {{"jobs", "sync-users", "--", "now"}, "Uses default configs for the moment\n", "dorvu-ctl jobs sync-users",
       kLeaf, "now", ""},
      {{"user", "create", "-u", "alice", "secret"}, "Create a user in the backend\n", "dorvu-ctl user create",
       kLeaf, "secret", ""},
      {{"acl", "search", "-a", "read", "x"}, "List ACLs currently stored in the acl micro-service.\n", "dorvu-ctl acl search", kLeaf, "x", ""},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    RunResult r = Tool(c.args, {{"VARLO_REGISTRY_ADDRESS", "127.0.0.1:1"}});
    EXPECT_EQ(r.status, 1) << label;
    std::string message = c.kind == kGroup
                              ? "unknown command \"" + c.word + "\" for \"" + c.command + "\""
                              : "unexpected argument \"" + c.word + "\" for \"" + c.command +
                                    "\" (it takes no arguments)";
    if (!c.suggestion.empty()) message += "\n\nDid you mean this?\n\t" + c.suggestion + "\n";
    EXPECT_EQ(r.err, "Error: " + message + "\nRun '" + c.command + " --help' for usage.\n") << label;
    EXPECT_EQ(r.out.rfind(c.help, 0), 0u) << label << "\n" << r.out;
    EXPECT_NE(r.out.find("\nUsage:\n  " + c.command), std::string::npos) << label << "\n" << r.out;
    const std::string tail = message + "\n";
    ASSERT_GE(r.out.size(), tail.size()) << label;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << label;
  }
  // The help command takes its topic.
  RunResult r = Tool({"help", "data", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("List data indexed in Varlo.\n", 0), 0u) << r.out;
}

TEST_F(ShellTest, ErrorPath) {
  RunResult r = Tool({"foo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: unknown command \"foo\" for \"dorvu-ctl\"", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\nRun 'dorvu-ctl --help' for usage.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.rfind("unknown command \"foo\" for \"dorvu-ctl\"", 0), 0u) << r.out;

  r = Tool({"vesion"});
  EXPECT_NE(r.err.find("Did you mean this?\n\tversion\n"), std::string::npos) << r.err;

  // A bad flag: the message and the usage block on standard error, the
  // message on standard output, no time report.
  r = Tool({"version", "--bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("Error: unknown flag: --bogus\n") + kVersionUsage + "\n");
  EXPECT_EQ(r.out, "unknown flag: --bogus\n");
}

TEST_F(ShellTest, DataDirectoryThatCannotBeCreatedIsFatal) {
  std::ofstream(home_.path() + "/blocker") << "a file, not a folder";
  RunOptions opts;
  opts.env["XDG_CONFIG_HOME"] = home_.path() + "/blocker";
  RunResult r = RunTool({"--help"}, opts);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(" Could not create local data dir - please check that you have the correct permissions for "
                       "the folder -" +
                       home_.path() + "/blocker/varlo/dorvu\n"),
            std::string::npos)
      << r.err;

  // Without XDG_CONFIG_HOME the folder goes under $HOME/.config.
  RunOptions home_opts;
  home_opts.env["XDG_CONFIG_HOME"] = std::nullopt;
  home_opts.env["HOME"] = home_.path();
  r = RunTool({"version"}, home_opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(home_.path() + "/.config/varlo/dorvu"));
}

// The identity client's secret goes into the default configuration document
// at start-up: a value not of its form stops every command there, without
// showing it, once the data directory is made.
TEST_F(ShellTest, AClientSecretThatIsNot24Base64CharactersStopsTheStartUp) {
  const std::regex refused(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} VARLO_DEX_CLIENT_SECRET must be 24 Base64 )"
                           R"(characters \(the secret of the identity provider's client\)\n$)");
  struct Case {
    std::string secret;
    bool ok;
  } cases[] = {
      {"", true},
      {"ZGVwbG95bWVudC1zZWNyZXQx", true},
      {"hunter2-Xq9", false},
      {"ZGVwbG95bWVudC1zZWNyZXQxZZ", false},
      {"ZGVwbG95bWVudC1zZWNyZX-_", false},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"version"}, {"--help"}}) {
      SCOPED_TRACE(c.secret + " / " + args[0]);
      fs::remove_all(home_.path() + "/varlo");
      RunResult r = Tool(args, {{"VARLO_DEX_CLIENT_SECRET", c.secret}});
      EXPECT_TRUE(fs::is_directory(home_.path() + "/varlo/dorvu"));
      if (c.ok) {
        EXPECT_EQ(r.status, 0) << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(std::regex_match(r.err, refused)) << r.err;
      EXPECT_EQ(r.err.find(c.secret), std::string::npos) << r.err;
    }
  }
}

TEST_F(ShellTest, DocumentationTree) {
  TempDir out;
  RunResult r = Tool({"doc", "-p", out.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << r.err;

  // One page and one menu file per command, weights in walk order: root
  // first, `version` last.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(out.path())) {
    (void)e;
    ++files;
  }
  // The whole tree: 40 commands (every one but `help`), two files each.
  EXPECT_EQ(files, 80u);
  EXPECT_FALSE(fs::exists(out.path() + "/dorvu-ctl_help.md"));
  EXPECT_EQ(ReadFile(out.path() + "/dorvu-ctl_data_list.yaml"),
            "title: \"dorvu-ctl data list\"\nmenu: \"dorvu-ctl data list\"\nlanguage: und\n"
            "menu_name: menu-administration-guide\nweight: 12\n");
  EXPECT_NE(ReadFile(out.path() + "/dorvu-ctl_data.yaml").find("\nweight: 7\n"), std::string::npos);
  EXPECT_EQ(ReadFile(out.path() + "/dorvu-ctl.yaml"),
            "title: \"dorvu-ctl\"\nmenu: \"dorvu-ctl\"\nlanguage: und\nmenu_name: menu-administration-guide\n"
            "weight: 1\n");
  EXPECT_NE(ReadFile(out.path() + "/dorvu-ctl_acl.yaml").find("\nweight: 2\n"), std::string::npos);
  EXPECT_NE(ReadFile(out.path() + "/dorvu-ctl_version.yaml").find("\nweight: " + std::to_string(files / 2) + "\n"),
            std::string::npos);

  std::string page = ReadFile(out.path() + "/dorvu-ctl_version.md");
  const std::string want =
      "## dorvu-ctl version\n\nDisplay current version of this software\n\n### Synopsis\n\n"
      "Display current version of this software\n\n```\ndorvu-ctl version [flags]\n```\n\n"
      "### Options\n\n```\n  -h, --help   help for version\n```\n\n"
      "### Options inherited from parent commands\n\n```\n"
      "      --registry string   Registry used to manage services (default \"nats\")\n```\n\n"
      "### SEE ALSO\n\n* [dorvu-ctl](dorvu-ctl)\t - Varlo Dorvu Client application\n\n";
  EXPECT_EQ(page.substr(0, want.size()), want);
  EXPECT_TRUE(std::regex_match(page.substr(want.size()),
                               std::regex(R"(###### Auto generated by \S+ on \d{1,2}-[A-Z][a-z]{2}-\d{4}\n)")))
      << page.substr(want.size());

  // The root page lists every top-level command but help, links with hyphens.
  std::string root = ReadFile(out.path() + "/dorvu-ctl.md");
  EXPECT_EQ(root.find("* [dorvu-ctl help]"), std::string::npos);
  EXPECT_NE(root.find("* [dorvu-ctl data](dorvu-ctl-data)\t - Commands for managing indexed data\n"),
            std::string::npos);
  EXPECT_EQ(root.find("```\ndorvu-ctl"), std::string::npos) << "the root has no run step";
  // Children of `data` inherit its persistent --source beside --registry.
  EXPECT_NE(ReadFile(out.path() + "/dorvu-ctl_data_list.md")
                .find("### Options inherited from parent commands\n\n```\n"
                      "      --registry string   Registry used to manage services (default \"nats\")\n"
                      "      --source string     Source where the data resides\n```\n"),
            std::string::npos);
  std::string data = ReadFile(out.path() + "/dorvu-ctl_data.md");
  EXPECT_NE(data.find("### Options\n\n```\n  -h, --help            help for data\n      --source string   "),
            std::string::npos)
      << data;
}

TEST_F(ShellTest, DocumentationFailures) {
  RunResult r = Tool({"doc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(\S+ \S+ Cannot get path flag\n)"))) << r.err;

  TempDir out;
  std::string missing = out.path() + "/missing";
  r = Tool({"doc", "--path", missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(" open " + missing + "/dorvu-ctl.md: no such file or directory\n"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace dorvu::e2e
