// Command-line flags: typed values bound to variables of a command's options
// record, with long names, optional one-letter shorthands, defaults and usage
// texts, and the flag-list format shared by help and generated documentation.
//
// A FlagSet is filled at start-up and then written only while one command line
// is parsed, on one thread; reading it afterwards from any thread is safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace dorvu::cli {

enum class FlagType { kString, kInt, kBool, kStringArray, kStrings };

class Flag {
 public:
  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }
  FlagType type() const { return type_; }
  const std::string& usage() const { return usage_; }
  // The default as text: "nats", "0", "false", "[a,b]".
  std::string DefaultText() const;
  bool DefaultIsZero() const;
  // "string", "int", "stringArray", "strings"; empty for bool.
  std::string TypeName() const;
  // Whether the command line set this flag.
  bool changed() const { return changed_; }
  // The current value as text (lists as "[a,b]").
  std::string ValueText() const;

  // Sets from one command-line value; lists append (the first occurrence
  // replaces the default). The value of a text flag must be valid UTF-8
  // unless the flag takes any bytes.
  Error Set(const std::string& value);

  // Text flags hold UTF-8 text, since their values go into Protocol Buffers
  // text fields, which must be valid UTF-8. A flag whose value stays raw bytes
  // (a local file name, a registry name) takes any bytes instead.
  Flag* TakeAnyBytes() {
    any_bytes_ = true;
    return this;
  }
  // Restores the default and clears `changed`.
  void Reset();

 private:
  friend class FlagSet;
  std::string name_;
  char shorthand_ = 0;
  FlagType type_ = FlagType::kString;
  std::string usage_;
  bool changed_ = false;
  bool any_bytes_ = false;
  std::string* str_ = nullptr;
  int64_t* int_ = nullptr;
  bool* bool_ = nullptr;
  std::vector<std::string>* list_ = nullptr;
  std::string def_str_;
  int64_t def_int_ = 0;
  bool def_bool_ = false;
  std::vector<std::string> def_list_;
};

class FlagSet {
 public:
  // Each binds a variable, which is set to the default at once.
  Flag* String(std::string* p, std::string name, char shorthand, std::string def, std::string usage);
  Flag* Int(int64_t* p, std::string name, char shorthand, int64_t def, std::string usage);
  Flag* Bool(bool* p, std::string name, char shorthand, bool def, std::string usage);
  // Repeated values, never split.
  Flag* StringArray(std::vector<std::string>* p, std::string name, char shorthand, std::vector<std::string> def,
                    std::string usage);
  // Repeated values, each also split on commas.
  Flag* Strings(std::vector<std::string>* p, std::string name, char shorthand, std::vector<std::string> def,
                std::string usage);

  Flag* Lookup(const std::string& name) const;
  Flag* LookupShorthand(char c) const;
  bool empty() const { return flags_.empty(); }
  std::vector<Flag*> All() const;

 private:
  Flag* Add(std::unique_ptr<Flag> f);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// The flag list: one line per flag sorted by long name, usage texts aligned
// three columns after the longest name-and-type column; ends with a newline
// per line. Empty for no flags.
std::string FlagUsages(std::vector<const Flag*> flags);

}  // namespace dorvu::cli
