// The command tree: command records with texts, flags, a check and a run step,
// the dispatch of one command line, and the one formatter that writes help,
// usage and the error path (the documentation generator reuses its pieces).
//
// Command records are built at start-up and only read afterwards, except for
// the flag values that one Execute call writes while it parses. Not
// thread-safe: run Execute on one thread.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/error.h"
#include "common/utils/cli/flags.h"

namespace dorvu::cli {

class Command;
using Args = std::vector<std::string>;
// A check or run step; a returned error ends the command.
using StepFn = std::function<Error(Command& cmd, const Args& args)>;
// A persistent pre- or post-run step.
using HookFn = std::function<void(Command& cmd, const Args& args)>;

class Command {
 public:
  Command(std::string name, std::string short_text, std::string long_text = "");
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Texts.
  const std::string& name() const { return name_; }
  const std::string& short_text() const { return short_; }
  const std::string& long_text() const { return long_; }
  const std::string& example() const { return example_; }
  void set_example(std::string e) { example_ = std::move(e); }
  // Words shown after the name in the usage line ("[command]" for help).
  void set_use_args(std::string a) { use_args_ = std::move(a); }
  void set_hidden(bool h) { hidden_ = h; }
  // Whether the command takes words that are neither flags nor commands (the
  // help command's topic). Other commands refuse them: a word that names no
  // child of a group, or any word after a command without children, ends the
  // run with the command's help and an error.
  void set_takes_args(bool t) { takes_args_ = t; }
  bool takes_args() const { return takes_args_; }

  // Steps.
  void set_check(StepFn f) { check_ = std::move(f); }
  // A run step returning an Error, or one that cannot fail (returning void).
  template <class F>
  void set_run(F f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Command&, const Args&>>) {
      run_ = [f = std::move(f)](Command& c, const Args& a) mutable {
        f(c, a);
        return Error();
      };
    } else {
      run_ = std::move(f);
    }
  }
  void set_persistent_pre_run(HookFn f) { pre_run_ = std::move(f); }
  void set_persistent_post_run(HookFn f) { post_run_ = std::move(f); }

  // Flags: local ones apply to this command only, persistent ones also to
  // every descendant.
  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return persistent_; }
  const FlagSet& Flags() const { return flags_; }
  const FlagSet& PersistentFlags() const { return persistent_; }

  // Tree. The parent keeps the child alive.
  Command* AddCommand(std::unique_ptr<Command> child);
  Command* parent() const { return parent_; }
  // Children sorted by name.
  std::vector<Command*> Commands() const;
  Command* Root();

  // Read-only views.
  std::string CommandPath() const;  // "dorvu-ctl data list"
  std::string UseLine() const;      // "dorvu-ctl data list [flags]"
  bool Runnable() const { return static_cast<bool>(run_); }
  bool HasSubCommands() const { return !children_.empty(); }
  // Not hidden and either runnable or holding available children; the help
  // command is never "available" (it is listed at the root by name).
  bool IsAvailableCommand() const;
  bool HasAvailableSubCommands() const;
  bool IsHelpCommand() const { return is_help_; }
  // Local flags: own flags and own persistent flags (the help flag included).
  std::vector<const Flag*> LocalFlags() const;
  // Persistent flags of the ancestors not shadowed by a local one.
  std::vector<const Flag*> InheritedFlags() const;
  // Every flag this command accepts.
  Flag* FindFlag(const std::string& name) const;
  Flag* FindShorthand(char c) const;

  // Adds the -h/--help flag to this command and its descendants, and the help
  // command to the root; idempotent.
  void InitHelp();

  // Generated texts.
  std::string UsageString() const;
  std::string HelpString() const;

  const StepFn& check() const { return check_; }
  const StepFn& run() const { return run_; }
  const HookFn& pre_run() const { return pre_run_; }
  const HookFn& post_run() const { return post_run_; }

 private:
  friend Error Execute(Command& root, const Args& args);
  std::string name_, short_, long_, example_, use_args_;
  bool hidden_ = false;
  bool takes_args_ = false;
  bool is_help_ = false;
  bool help_value_ = false;
  StepFn check_, run_;
  HookFn pre_run_, post_run_;
  FlagSet flags_, persistent_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
};

// Runs the command line (the words after the program name) on the tree.
// Help goes to Out(); the "Error:" line and the usage of the error path go to
// Err(). Returns the error that ended the command, if any; printing it on
// standard output and the exit status are the caller's. Flag values are reset
// to their defaults first.
Error Execute(Command& root, const Args& args);

// The command the words lead to and the remaining words (flags included).
// Flags before or between command names are skipped over.
Command* Find(Command& root, const Args& args, Args* rest);

// Trims trailing blanks, tabs and newlines.
std::string TrimRight(const std::string& s);

}  // namespace dorvu::cli
