// The process settings store: a key is read from the command-line flag bound
// to it when the command line set that flag, else from the environment
// variable PREFIX_KEY (upper case; a variable that is set but empty counts as
// absent), else from the flag's default, else from the key's default.
//
// Configure it during start-up; reads are safe from any thread afterwards.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace dorvu::config {

class Settings {
 public:
  // A flag as the store sees it.
  struct FlagBinding {
    std::function<bool()> changed;
    std::function<std::string()> value;
    std::string default_value;
  };
  using EnvLookup = std::function<const char*(const char*)>;

  void SetEnvPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  // Reads every key from the environment.
  void AutomaticEnv() { automatic_env_ = true; }
  void BindFlag(const std::string& key, FlagBinding flag) { flags_[key] = std::move(flag); }
  void SetDefault(const std::string& key, std::string value) { defaults_[key] = std::move(value); }
  // Test seam; the process environment by default.
  void SetEnvLookup(EnvLookup lookup) { env_ = std::move(lookup); }

  // The environment variable read for a key: "VARLO_REGISTRY_ADDRESS".
  std::string EnvName(const std::string& key) const;
  std::string GetString(const std::string& key) const;

 private:
  std::string prefix_;
  bool automatic_env_ = false;
  std::map<std::string, FlagBinding> flags_;
  std::map<std::string, std::string> defaults_;
  EnvLookup env_;
};

// The process-wide store (prefix "varlo", automatic environment lookup).
Settings& GlobalSettings();

}  // namespace dorvu::config
