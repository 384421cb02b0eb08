/*
 * Turns one command line into a run of a command in a tree and formats the help, usage and error
 * texts. Execute sets up help, resets flag values, lets Find walk the command names, refuses stray
 * words with Positional, and parses flags with ParseFlags before a hook, check or run step is
 * called. Find and Positional only skip over flags, through ReadFlagWord, while ParseFlags
 * consumes them; the three must agree on which flags take the next word, or a flag's value would
 * be read as a command or argument.
 */
#include "common/utils/cli/command.h"

#include <algorithm>
#include <cctype>

#include "common/utils/cli/output.h"

namespace dorvu::cli {
namespace {

constexpr size_t kMinNamePadding = 11;

std::string RightPad(const std::string& s, size_t n) {
  return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

// Edit distance with letter case ignored, kept in two rows: prev[j] is the cost of turning the
// part of `a` handled so far into the first j characters of `b`. A swap counts as two edits, so
// "craete" is 2 from "create".
size_t Levenshtein(const std::string& a, const std::string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t sub = prev[j - 1] + (std::tolower(a[i - 1]) == std::tolower(b[j - 1]) ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// How a word that begins with "-" reads as flags of `cmd`, as ParseFlags
// reads it (a run of shorthands ends with the one that takes the rest, or the
// next word, as its value).
enum class FlagWord { kUnknown, kAlone, kTakesNext };

FlagWord ReadFlagWord(const Command& cmd, const std::string& arg) {
  if (arg.rfind("--", 0) == 0) {
    std::string name = arg.substr(2);
    size_t eq = name.find('=');
    if (eq != std::string::npos) name.resize(eq);
    const Flag* f = name.empty() ? nullptr : cmd.FindFlag(name);
    if (!f) return FlagWord::kUnknown;
    return eq == std::string::npos && f->type() != FlagType::kBool ? FlagWord::kTakesNext : FlagWord::kAlone;
  }
  for (size_t j = 1; j < arg.size(); ++j) {
    const Flag* f = cmd.FindShorthand(arg[j]);
    if (!f) return FlagWord::kUnknown;
    if (j + 1 < arg.size() && arg[j + 1] == '=') return FlagWord::kAlone;
    // In "-fc 9" the bool f passes on to c, which ends the word and so takes "9"; in "-fc9" the
    // value is inside the word.
    if (f->type() != FlagType::kBool) return j + 1 == arg.size() ? FlagWord::kTakesNext : FlagWord::kAlone;
  }
  return FlagWord::kAlone;
}

bool TakesNextValue(const Command& cmd, const std::string& arg) {
  return ReadFlagWord(cmd, arg) == FlagWord::kTakesNext;
}

// The words before the first bad flag that are neither flags nor flag
// values: the command's arguments, those after "--" included. What follows a
// bad flag is left to the flag parser, which reports the flag.
Args Positional(const Command& cmd, const Args& words) {
  Args out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      out.insert(out.end(), words.begin() + static_cast<long>(i) + 1, words.end());
      break;
    }
    if (w.size() > 1 && w[0] == '-') {
      FlagWord kind = ReadFlagWord(cmd, w);
      if (kind == FlagWord::kUnknown) break;
      // Skips the value; if it is missing, i passes the end, the loop stops and ParseFlags reports
      // the flag.
      if (kind == FlagWord::kTakesNext) ++i;
      continue;
    }
    out.push_back(w);
  }
  return out;
}

// The error of a word that a command does not take: an unknown command under
// a command with children (with close names as suggestions), else an
// argument the command does not take.
std::string UnknownWord(const Command& cmd, const std::string& word) {
  if (!cmd.HasSubCommands())
    return "unexpected argument \"" + word + "\" for \"" + cmd.CommandPath() + "\" (it takes no arguments)";
  std::string msg = "unknown command \"" + word + "\" for \"" + cmd.CommandPath() + "\"";
  std::vector<std::string> suggestions;
  for (Command* c : cmd.Commands()) {
    if (!c->IsAvailableCommand()) continue;
    // Two edits or a shared beginning are close enough: "dat" suggests "data". An empty word is
    // the beginning of every name, so it suggests each available child.
    if (Levenshtein(word, c->name()) <= 2 || c->name().rfind(word, 0) == 0) suggestions.push_back(c->name());
  }
  if (!suggestions.empty()) {
    msg += "\n\nDid you mean this?\n";
    for (const auto& s : suggestions) msg += "\t" + s + "\n";
  }
  return msg;
}

// Parses the flags of `cmd` in `words`, leaving the other words in `args`.
Error ParseFlags(Command& cmd, const Args& words, Args* args) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& a = words[i];
    if (a == "--") {
      args->insert(args->end(), words.begin() + static_cast<long>(i) + 1, words.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      args->push_back(a);
      continue;
    }
    if (a[1] == '-') {
      std::string name = a.substr(2);
      std::string value;
      bool has_value = false;
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        has_value = true;
      }
      Flag* f = cmd.FindFlag(name);
      if (!f || name.empty()) return Error::New("unknown flag: --" + name);
      if (!has_value) {
        if (f->type() == FlagType::kBool) {
          // A bool flag never takes the next word: "--force false" leaves "false" as a separate
          // word, and turning the flag off needs "--force=false".
          value = "true";
        } else if (i + 1 < words.size()) {
          value = words[++i];
        } else {
          return Error::New("flag needs an argument: --" + name);
        }
      }
      if (Error e = f->Set(value)) return e;
      continue;
    }
    // One or more shorthands: -v, -abc, -nvalue, -n value, -n=value.
    for (size_t j = 1; j < a.size(); ++j) {
      char c = a[j];
      Flag* f = cmd.FindShorthand(c);
      if (!f) return Error::New(std::string("unknown shorthand flag: '") + c + "' in " + a);
      std::string value;
      // Tested before the bool case so that "-f=false" gives f a value; setting j to a.size() ends
      // the run of shorthands after Set.
      if (j + 1 < a.size() && a[j + 1] == '=') {
        value = a.substr(j + 2);
        j = a.size();
      } else if (f->type() == FlagType::kBool) {
        value = "true";
      } else if (j + 1 < a.size()) {
        value = a.substr(j + 1);
        j = a.size();
      } else if (i + 1 < words.size()) {
        // The next word is the value even if it begins with "-", so "-c -5" sets -5.
        value = words[++i];
      } else {
        return Error::New(std::string("flag needs an argument: '") + c + "' in " + a);
      }
      if (Error e = f->Set(value)) return e;
    }
  }
  return Error();
}

// Covers the whole subtree, not just the command about to run, so no value from an earlier
// Execute, such as a set help flag, carries over.
void ResetFlags(Command& c) {
  for (Flag* f : c.Flags().All()) f->Reset();
  for (Flag* f : c.PersistentFlags().All()) f->Reset();
  for (Command* child : c.Commands()) ResetFlags(*child);
}

// Only the nearest hook is returned: a command's own one replaces those of its ancestors. The
// post-run lookup is separate, so the two steps may belong to different commands.
HookFn NearestPreRun(Command* c) {
  for (; c; c = c->parent())
    if (c->pre_run()) return c->pre_run();
  return nullptr;
}

HookFn NearestPostRun(Command* c) {
  for (; c; c = c->parent())
    if (c->post_run()) return c->post_run();
  return nullptr;
}

}  // namespace

std::string TrimRight(const std::string& s) {
  size_t end = s.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

Command::Command(std::string name, std::string short_text, std::string long_text)
    : name_(std::move(name)), short_(std::move(short_text)), long_(std::move(long_text)) {}

Command* Command::AddCommand(std::unique_ptr<Command> child) {
  // The child keeps a raw pointer back to its parent, which holds because commands cannot be
  // copied or moved and the parent owns the child.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> v;
  for (const auto& c : children_) v.push_back(c.get());
  std::sort(v.begin(), v.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return v;
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

std::string Command::CommandPath() const {
  return parent_ ? parent_->CommandPath() + " " + name_ : name_;
}

std::string Command::UseLine() const {
  std::string line = CommandPath();
  if (!use_args_.empty()) line += " " + use_args_;
  if (!LocalFlags().empty() || !InheritedFlags().empty()) line += " [flags]";
  return line;
}

bool Command::HasAvailableSubCommands() const {
  for (const auto& c : children_)
    if (c->IsAvailableCommand()) return true;
  return false;
}

// Find matches by name without asking this, so a hidden command can still be run.
bool Command::IsAvailableCommand() const {
  if (hidden_ || is_help_) return false;
  return Runnable() || HasAvailableSubCommands();
}

std::vector<const Flag*> Command::LocalFlags() const {
  std::vector<const Flag*> v;
  for (const Flag* f : flags_.All()) v.push_back(f);
  for (const Flag* f : persistent_.All())
    if (!flags_.Lookup(f->name())) v.push_back(f);
  return v;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Flag*> v;
  // Walks from the nearest ancestor up, so of two persistent flags with one name the nearer is
  // listed, the one FindFlag returns.
  for (const Command* p = parent_; p; p = p->parent_) {
    for (const Flag* f : p->persistent_.All()) {
      if (flags_.Lookup(f->name()) || persistent_.Lookup(f->name())) continue;
      if (std::any_of(v.begin(), v.end(), [&](const Flag* g) { return g->name() == f->name(); })) continue;
      v.push_back(f);
    }
  }
  return v;
}

// Ancestors contribute persistent flags only; their local flags are not accepted here.
Flag* Command::FindFlag(const std::string& name) const {
  if (Flag* f = flags_.Lookup(name)) return f;
  for (const Command* c = this; c; c = c->parent_)
    if (Flag* f = c->persistent_.Lookup(name)) return f;
  return nullptr;
}

Flag* Command::FindShorthand(char ch) const {
  if (Flag* f = flags_.LookupShorthand(ch)) return f;
  for (const Command* c = this; c; c = c->parent_)
    if (Flag* f = c->persistent_.LookupShorthand(ch)) return f;
  return nullptr;
}

void Command::InitHelp() {
  // The flag is local, so each command sets its own help_value_, which Execute reads. A command
  // that already accepts a "help" flag gets none, which also keeps a second call from adding
  // another; -h is left out when the letter is taken.
  if (!FindFlag("help")) flags_.Bool(&help_value_, "help", FindShorthand('h') ? 0 : 'h', false, "help for " + name_);
  if (!parent_ && !children_.empty() &&
      std::none_of(children_.begin(), children_.end(), [](const auto& c) { return c->is_help_; })) {
    auto help = std::make_unique<Command>(
        "help", "Help about any command",
        "Help provides help for any command in the application.\nSimply type " + name_ +
            " help [path to command] for full details.");
    help->is_help_ = true;
    help->set_takes_args(true);
    help->set_use_args("[command]");
    help->set_run([](Command& self, const Args& args) {
      Command* root = self.Root();
      Args rest;
      Command* target = Find(*root, args, &rest);
      // Every word must name a command.
      bool unknown = false;
      for (const auto& w : rest)
        if (!w.empty() && w[0] != '-') unknown = true;
      if (!target || unknown) {
        std::string topic;
        for (const auto& w : args) topic += (topic.empty() ? "" : " ") + w;
        Out() << "Unknown help topic \"" << topic << "\"\n" << root->UsageString();
        Out().flush();
        return Error();
      }
      Out() << target->HelpString();
      Out().flush();
      return Error();
    });
    AddCommand(std::move(help));
  }
  // Runs after the help command is added, so that it gets its own help flag too.
  for (auto& c : children_) c->InitHelp();
}

std::string Command::UsageString() const {
  std::string s = "Usage:";
  if (Runnable()) s += "\n  " + UseLine();
  if (HasAvailableSubCommands()) s += "\n  " + CommandPath() + " [command]";
  if (!example_.empty()) s += "\n\nExamples:\n" + example_;
  if (HasAvailableSubCommands()) {
    size_t pad = kMinNamePadding;
    // Hidden children count for the width too. With no name over 11 characters, "data" gets 7
    // spaces and then the separating one.
    for (const auto& c : children_) pad = std::max(pad, c->name().size());
    s += "\n\nAvailable Commands:";
    for (const Command* c : Commands()) {
      if (c->IsAvailableCommand() || c->is_help_) s += "\n  " + RightPad(c->name(), pad) + " " + c->short_text();
    }
  }
  auto local = LocalFlags();
  if (!local.empty()) s += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  auto inherited = InheritedFlags();
  if (!inherited.empty()) s += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  if (HasAvailableSubCommands()) {
    s += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return s + "\n";
}

std::string Command::HelpString() const {
  std::string text = TrimRight(long_.empty() ? short_ : long_);
  std::string s;
  if (!text.empty()) s = text + "\n\n";
  if (Runnable() || HasSubCommands()) s += UsageString();
  return s;
}

// Each round drops one command name and keeps the flags around it: "--registry r1 data --source s1
// create -n a" leads from the root to data to create and leaves "--registry r1 --source s1 -n a",
// which is parsed against create and so must be flags it accepts.
Command* Find(Command& root, const Args& args, Args* rest) {
  Command* cmd = &root;
  Args words = args;
  while (true) {
    // First word that is neither a flag nor a flag's value.
    size_t i = 0;
    for (; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w == "--") {
        i = words.size();
        break;
      }
      if (w.size() > 1 && w[0] == '-') {
        // An unknown flag is skipped alone; the word after it may still be taken as a command
        // name.
        if (TakesNextValue(*cmd, w)) ++i;
        continue;
      }
      break;
    }
    if (i >= words.size()) break;
    Command* next = nullptr;
    for (Command* c : cmd->Commands())
      if (c->name() == words[i]) next = c;
    if (!next) break;
    words.erase(words.begin() + static_cast<long>(i));
    cmd = next;
  }
  *rest = std::move(words);
  return cmd;
}

Error Execute(Command& root, const Args& argv) {
  std::ostream& out = Out();
  std::ostream& err = Err();
  // Must precede Find and flag parsing, which need the "help" command and flag to exist.
  root.InitHelp();
  ResetFlags(root);
  Args words;
  Command* cmd = Find(root, argv, &words);

  // Step 1: a word that names no command is an error, except for a command
  // that takes arguments. A runnable command (a group, a leaf) shows its help
  // first; the root alone does not.
  if (!cmd->takes_args_) {
    // Checked before flags are parsed, so "version now --help" is refused instead of showing help.
    Args extra = Positional(*cmd, words);
    if (!extra.empty()) {
      std::string msg = UnknownWord(*cmd, extra[0]);
      if (cmd->Runnable()) {
        out << cmd->HelpString();
        out.flush();
      }
      err << "Error: " << msg << "\n";
      err << "Run '" << cmd->CommandPath() << " --help' for usage.\n";
      err.flush();
      return Error::New(msg);
    }
  }

  // UsageString already ends its last line, so the added newline leaves a blank line after the
  // usage.
  auto fail_with_usage = [&](const Error& e) {
    err << "Error: " << e.Message() << "\n" << cmd->UsageString() << "\n";
    err.flush();
    return e;
  };

  // Step 2: flags.
  Args args;
  if (Error e = ParseFlags(*cmd, words, &args)) return fail_with_usage(e);

  // Steps 3 and 4: help.
  if (cmd->help_value_ || !cmd->Runnable()) {
    // No hook or check has run yet, so help works without required flags. The test for a run step
    // also keeps the call of run_ below from hitting an empty function, which would throw.
    out << cmd->HelpString();
    out.flush();
    return Error();
  }

  // Steps 5 to 8.
  if (HookFn pre = NearestPreRun(cmd)) pre(*cmd, args);
  if (cmd->check_) {
    if (Error e = cmd->check_(*cmd, args)) return fail_with_usage(e);
  }
  if (Error e = cmd->run_(*cmd, args)) return fail_with_usage(e);
  // Reached only on success: a failed check or run step returns above without the post-run step.
  if (HookFn post = NearestPostRun(cmd)) post(*cmd, args);
  return Error();
}

}  // namespace dorvu::cli
