/*
 * Runs command lines against a small tree, tool with data, data create and version, and compares
 * the output, the error text and the order of calls. The fixture sends Out and Err to string
 * streams, has each hook, check and run step append to one trace string, and binds the flags to
 * one Opts. Run clears streams and trace but not Opts, so the rows of a table rely on Execute to
 * reset flag values between them. The help command and flags come from Execute, not from the
 * fixture.
 */
#include "common/utils/cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/utils/cli/output.h"

namespace dorvu::cli {
namespace {

// Targets of the tree's flags. Defaults come from the flag definitions, so count reads 1, not 0,
// when no flag sets it.
struct Opts {
  std::string registry, name, source;
  int64_t count = 0;
  bool force = false;
  std::vector<std::string> meta, roles;
};

// The help of the group `data`.
const char kDataHelp[] =
    "Commands for data\n\n"
    "Usage:\n"
    "  tool data [flags]\n"
    "  tool data [command]\n\n"
    "Available Commands:\n"
    "  create      Create a node\n\n"
    "Flags:\n"
    "  -h, --help            help for data\n"
    "      --source string   Data source\n\n"
    "Global Flags:\n"
    "      --registry string   Registry used to manage services (default \"nats\")\n\n"
    "Use \"tool data [command] --help\" for more information about a command.\n";

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStreams(&out_, &err_);
    // The newline in front and the space at the end show that help keeps the start of a long text
    // and trims its end.
    root_ = std::make_unique<Command>("tool", "A tool", "\nLong text of the tool. \n");
    root_->PersistentFlags().String(&o_.registry, "registry", 0, "nats", "Registry used to manage services");
    root_->set_persistent_pre_run([this](Command& c, const Args&) { trace_ += "pre(" + c.name() + ")"; });
    root_->set_persistent_post_run([this](Command& c, const Args&) { trace_ += "post(" + c.name() + ")"; });

    auto group = std::make_unique<Command>("data", "Commands for data");
    // Persistent on data, so data create accepts it and version does not.
    group->PersistentFlags().String(&o_.source, "source", 0, "", "Data source");
    // A group with a run step of its own, which returns nothing and so uses the void form of
    // set_run.
    group->set_run([this](Command& c, const Args& a) {
      trace_ += "run(" + c.name() + ":" + std::to_string(a.size()) + ")";
      Out() << c.HelpString();
    });
    auto leaf = std::make_unique<Command>("create", "Create a node");
    leaf->Flags().String(&o_.name, "name", 'n', "", "Node name");
    leaf->Flags().Int(&o_.count, "count", 'c', 1, "How many");
    leaf->Flags().Bool(&o_.force, "force", 'f', false, "Force");
    leaf->Flags().StringArray(&o_.meta, "meta", 0, {}, "Metadata");
    leaf->Flags().Strings(&o_.roles, "roles", 'r', {}, "Roles");
    leaf->set_check([this](Command&, const Args&) {
      trace_ += "check";
      return o_.name.empty() ? Error::New("Missing arguments") : Error();
    });
    leaf->set_run([this](Command&, const Args& a) {
      trace_ += "run(" + std::to_string(a.size()) + ")";
      return o_.name == "fail" ? Error::New("run failed") : Error();
    });
    group->AddCommand(std::move(leaf));
    root_->AddCommand(std::move(group));
    root_->AddCommand(std::make_unique<Command>("version", "Display current version of this software"))
        ->set_run([this](Command&, const Args&) { trace_ += "run(version)"; });
  }
  // The streams are fixture members, so they are detached before they are destroyed.
  void TearDown() override { SetStreams(nullptr, nullptr); }

  Error Run(Args args) {
    out_.str("");
    err_.str("");
    trace_.clear();
    return Execute(*root_, args);
  }

  std::ostringstream out_, err_;
  std::string trace_;
  Opts o_;
  // Declared last and so destroyed first, while the Opts and the trace that its flags and steps
  // point to still exist.
  std::unique_ptr<Command> root_;
};

TEST_F(CommandTest, RootHelp) {
  // The root has no run step, so even a command line with only a flag and its value ends in help.
  for (Args args : {Args{}, Args{"--help"}, Args{"-h"}, Args{"--registry", "x"}}) {
    EXPECT_TRUE(Run(args).ok());
    EXPECT_EQ(out_.str(),
              "\nLong text of the tool.\n\n"
              "Usage:\n"
              "  tool [command]\n\n"
              "Available Commands:\n"
              "  data        Commands for data\n"
              "  help        Help about any command\n"
              "  version     Display current version of this software\n\n"
              "Flags:\n"
              "  -h, --help              help for tool\n"
              "      --registry string   Registry used to manage services (default \"nats\")\n\n"
              "Use \"tool [command] --help\" for more information about a command.\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(trace_, "");  // no pre-run, no time report
  }
}

TEST_F(CommandTest, LeafHelpAndGroupRun) {
  EXPECT_TRUE(Run({"version", "--help"}).ok());
  EXPECT_EQ(out_.str(),
            "Display current version of this software\n\n"
            "Usage:\n"
            "  tool version [flags]\n\n"
            "Flags:\n"
            "  -h, --help   help for version\n\n"
            "Global Flags:\n"
            "      --registry string   Registry used to manage services (default \"nats\")\n");
  EXPECT_EQ(trace_, "");

  // A group alone runs its step.
  EXPECT_TRUE(Run({"data"}).ok());
  // data has no hooks of its own, so the root's run, and they are given data, the command being
  // run.
  EXPECT_EQ(trace_, "pre(data)run(data:0)post(data)");
  EXPECT_EQ(out_.str(), kDataHelp);
}

// A word that names no command under a group, or any word after a command
// that takes none, is refused before the pre-run step: the command's help on
// the output, then the error; the root alone shows no help.
TEST_F(CommandTest, WordsThatNameNoCommandAreRefused) {
  // Beginnings only; the output is compared with them as prefixes.
  const std::string create_help = "Create a node\n\nUsage:\n  tool data create [flags]\n";
  const std::string version_help = "Display current version of this software\n\nUsage:\n";
  const std::string no_args = " (it takes no arguments)";
  struct Case {
    Args args;
    std::string message;
    std::string path;  // of the command that refuses the word
    std::string help;  // what the output starts with
  } cases[] = {
      {{"data", "foo"}, "unknown command \"foo\" for \"tool data\"", "tool data", kDataHelp},
      {{"data", "craete"}, "unknown command \"craete\" for \"tool data\"\n\nDid you mean this?\n\tcreate\n",
       "tool data", kDataHelp},
      {{"data", "--source", "s1", "creat", "-n", "a"},
       "unknown command \"creat\" for \"tool data\"\n\nDid you mean this?\n\tcreate\n", "tool data", kDataHelp},
      {{"data", "--", "create"}, "unknown command \"create\" for \"tool data\"\n\nDid you mean this?\n\tcreate\n",
       "tool data", kDataHelp},
      {{"data", "create", "-n", "a", "extra", "words"},
       "unexpected argument \"extra\" for \"tool data create\"" + no_args, "tool data create", create_help},
      {{"data", "create", "-fn", "a", "-", "-c", "2"},
       "unexpected argument \"-\" for \"tool data create\"" + no_args, "tool data create", create_help},
      {{"data", "create", "-n", "a", "--", "-c"},
       "unexpected argument \"-c\" for \"tool data create\"" + no_args, "tool data create", create_help},
      {{"version", "now"}, "unexpected argument \"now\" for \"tool version\"" + no_args, "tool version",
       version_help},
      {{"version", "now", "--help"}, "unexpected argument \"now\" for \"tool version\"" + no_args,
       "tool version", version_help},
      {{"--registry", "r", "foo"}, "unknown command \"foo\" for \"tool\"", "tool", ""},
      {{"--", "data"}, "unknown command \"data\" for \"tool\"\n\nDid you mean this?\n\tdata\n", "tool", ""},
  };
  // The rows cover close names ("craete" is two edits from "create", "creat" one), words after
  // "--", which name no command even when they match one, a lone "-", and flag values in between
  // that must not be counted as words.
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    Error e = Run(c.args);
    EXPECT_EQ(e.Message(), c.message) << joined;
    EXPECT_EQ(trace_, "") << joined << ": no pre-run, no run, no time report";
    // A message with suggestions ends in a newline, so a blank line comes before "Run".
    EXPECT_EQ(err_.str(), "Error: " + c.message + "\nRun '" + c.path + " --help' for usage.\n") << joined;
    // An empty help marks the root, which has no run step and prints nothing on the output.
    if (c.help.empty()) EXPECT_EQ(out_.str(), "") << joined;
    else EXPECT_EQ(out_.str().rfind(c.help, 0), 0u) << joined << out_.str();
  }
  // Flag values are never taken for words, in any of their forms.
  for (Args args : {Args{"data", "create", "-fc", "9", "-n", "a"}, Args{"data", "create", "-fn", "a"},
                    Args{"data", "create", "-n", "a", "-c=3"}, Args{"data", "--source=s", "create", "-na"},
                    Args{"data", "--source", "s", "create", "--name", "a"}}) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    // If "-fc" were read as taking no value, "9" would be refused as an unexpected argument and
    // this would fail.
    Error e = Run(args);
    EXPECT_TRUE(e.ok()) << joined << e.Message();
  }
  // The help command takes its topic.
  EXPECT_TRUE(Run({"help", "data", "create"}).ok());
}

TEST_F(CommandTest, FlagForms) {
  struct Case {
    // Each row lists the values after the run, defaults included: registry "nats" and count 1
    // where no flag sets them. meta keeps "k=v,w" as one value, while roles splits "x,y" at the
    // comma, so with "z" it holds three.
    Args args;
    std::string name, registry, source;
    int64_t count;
    bool force;
    std::vector<std::string> meta, roles;
  } cases[] = {
      {{"data", "create", "--name", "a"}, "a", "nats", "", 1, false, {}, {}},
      {{"data", "create", "--name=a", "-c", "-5"}, "a", "nats", "", -5, false, {}, {}},
      {{"data", "create", "-na", "-c3", "-f"}, "a", "nats", "", 3, true, {}, {}},
      {{"data", "create", "-n=a", "-fc", "9"}, "a", "nats", "", 9, true, {}, {}},
      {{"--registry", "r1", "data", "--source", "s1", "create", "-n", "a"}, "a", "r1", "s1", 1, false, {}, {}},
      {{"data", "create", "-n", "a", "--registry=r2", "--force=false"}, "a", "r2", "", 1, false, {}, {}},
      {{"data", "create", "-n", "a", "--meta", "k=v,w", "--meta", "x"}, "a", "nats", "", 1, false, {"k=v,w", "x"}, {}},
      {{"data", "create", "-n", "a", "-r", "x,y", "--roles", "z"}, "a", "nats", "", 1, false, {}, {"x", "y", "z"}},
  };
  // One tree serves all rows, so the fifth row also checks a reset: force is true and count 9
  // after the fourth, and they must be false and 1 again.
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // ASSERT, since after a failed run the values below would mean little.
    ASSERT_TRUE(Run(c.args).ok()) << joined << err_.str();
    EXPECT_EQ(o_.name, c.name) << joined;
    EXPECT_EQ(o_.registry, c.registry) << joined;
    EXPECT_EQ(o_.source, c.source) << joined;
    EXPECT_EQ(o_.count, c.count) << joined;
    EXPECT_EQ(o_.force, c.force) << joined;
    EXPECT_EQ(o_.meta, c.meta) << joined;
    EXPECT_EQ(o_.roles, c.roles) << joined;
  }
}

TEST_F(CommandTest, ErrorPaths) {
  // An unknown word after the root.
  Error e = Run({"foo"});
  EXPECT_EQ(e.Message(), "unknown command \"foo\" for \"tool\"");
  EXPECT_EQ(err_.str(), "Error: unknown command \"foo\" for \"tool\"\nRun 'tool --help' for usage.\n");
  EXPECT_EQ(trace_, "");
  e = Run({"dat"});
  EXPECT_NE(e.Message().find("Did you mean this?\n\tdata\n"), std::string::npos);

  // Bad flags, failed checks and failed runs print the usage block.
  struct Case {
    Args args;
    // The trace tells how far a run got: flag errors come before the pre-run step, a failed check
    // stops before the run step, and a failed run has no "post".
    std::string message, trace;
  } cases[] = {
      {{"data", "create", "--bogus"}, "unknown flag: --bogus", ""},
      {{"data", "create", "-x"}, "unknown shorthand flag: 'x' in -x", ""},
      {{"data", "create", "--name"}, "flag needs an argument: --name", ""},
      {{"data", "create", "-c", "many"}, "invalid argument \"many\" for \"-c, --count\" flag: not an integer", ""},
      {{"version", "--source", "s"}, "unknown flag: --source", ""},
      {{"data", "create"}, "Missing arguments", "pre(create)check"},
      {{"data", "create", "-n", "fail"}, "run failed", "pre(create)checkrun(0)"},
  };
  for (const auto& c : cases) {
    e = Run(c.args);
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(trace_, c.trace) << c.message;
    // Unlike a refused word, these errors are followed by the usage itself rather than by a hint
    // to run the command with --help.
    EXPECT_EQ(err_.str().rfind("Error: " + c.message + "\nUsage:\n", 0), 0u) << err_.str();
    // UsageString ends in one newline and Execute adds a second.
    EXPECT_TRUE(err_.str().size() > 2 && err_.str().substr(err_.str().size() - 2) == "\n\n") << err_.str();
  }
  // Run clears the output each time, so this looks at the last row alone.
  EXPECT_EQ(out_.str(), "");
}

TEST_F(CommandTest, HelpCommand) {
  EXPECT_TRUE(Run({"help", "data", "create"}).ok());
  // The help command goes through the same steps as others, root hooks included.
  EXPECT_EQ(trace_, "pre(help)post(help)");
  EXPECT_EQ(out_.str().rfind("Create a node\n\nUsage:\n  tool data create [flags]\n", 0), 0u) << out_.str();
  EXPECT_TRUE(Run({"help", "nothing"}).ok());
  // An unknown topic gives the root's usage without its long text, and Run still succeeds.
  EXPECT_EQ(out_.str().rfind("Unknown help topic \"nothing\"\nUsage:\n", 0), 0u) << out_.str();
}

}  // namespace
}  // namespace dorvu::cli
