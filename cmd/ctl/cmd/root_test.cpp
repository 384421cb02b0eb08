#include "cmd/ctl/cmd/root.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace dorvu::ctl {
namespace {

bool MayCall(std::vector<std::string> words) {
  std::vector<const char*> argv = {"dorvu-ctl"};
  for (const auto& w : words) argv.push_back(w.c_str());
  return MayCallServices(static_cast<int>(argv.size()), argv.data());
}

// The command line alone tells whether the bus client is worth setting up
// before the command tree exists.
TEST(RootTest, TheCommandLineTellsWhetherServicesMayBeCalled) {
  struct Case {
    std::vector<std::string> words;
    bool may_call;
  } cases[] = {
      {{}, false},    // the root's help
      {{""}, false},  // an empty word names nothing
      {{"version"}, false},
      {{"doc", "/tmp/docs"}, false},
      {{"help", "data", "list"}, false},
      {{"data", "list", "--path", "varlods1"}, true},
      {{"data", "list", "-h"}, false},  // help of a command
      {{"user", "--help"}, false},
      {{"--registry", "nats", "user", "list"}, true},  // a flag's value read as the command: only a hint
  };
  for (const auto& c : cases) {
    std::ostringstream line;
    for (const auto& w : c.words) line << " " << w;
    EXPECT_EQ(MayCall(c.words), c.may_call) << "dorvu-ctl" << line.str();
  }
}

// Every command of the tree that talks to services is recognised from its
// command line; the local ones are not.
TEST(RootTest, EveryServiceCommandOfTheTreeIsRecognised) {
  BuildCommandTree();
  std::vector<cli::Command*> pending = {&RootCmd()};
  int runnable = 0;
  while (!pending.empty()) {
    cli::Command* cmd = pending.back();
    pending.pop_back();
    for (cli::Command* child : cmd->Commands()) pending.push_back(child);
    if (!cmd->Runnable() || cmd->IsHelpCommand() || cmd == &RootCmd()) continue;
    ++runnable;
    std::vector<std::string> words;
    std::istringstream path(cmd->CommandPath());
    std::string word;
    path >> word;  // the program's name
    while (path >> word) words.push_back(word);
    const bool local = words.size() == 1 && (words[0] == "version" || words[0] == "doc");
    EXPECT_EQ(MayCall(words), !local) << cmd->CommandPath();
  }
  EXPECT_GT(runnable, 0);
}

}  // namespace
}  // namespace dorvu::ctl
