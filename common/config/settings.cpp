/*
 * Resolves a key source by source at each read, caching nothing, and holds the process-wide store,
 * built on first use.
 */
#include "common/config/settings.h"

#include <cctype>
#include <cstdlib>

namespace dorvu::config {

std::string Settings::EnvName(const std::string& key) const {
  std::string name = prefix_.empty() ? key : prefix_ + "_" + key;
  // The cast to unsigned char matters: std::toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string Settings::GetString(const std::string& key) const {
  auto flag = flags_.find(key);
  // An empty std::function throws when called, so `changed` is tested first. `value` has no such
  // test and must be set whenever `changed` can return true.
  if (flag != flags_.end() && flag->second.changed && flag->second.changed()) return flag->second.value();
  if (automatic_env_) {
    std::string name = EnvName(key);
    const char* v = env_ ? env_(name.c_str()) : std::getenv(name.c_str());
    if (v && *v) return v;
  }
  // A bound flag ends the search here even if its default is empty, so a SetDefault() value for
  // the same key is not reached.
  if (flag != flags_.end()) return flag->second.default_value;
  auto def = defaults_.find(key);
  return def != defaults_.end() ? def->second : "";
}

Settings& GlobalSettings() {
  static Settings* s = [] {
    auto* settings = new Settings();  // never destroyed
    settings->SetEnvPrefix("varlo");
    settings->AutomaticEnv();
    return settings;
  }();
  return *s;
}

}  // namespace dorvu::config
