/*
 * Upgrades an older configuration document by small edits to one Config. Each migration looks at
 * the current values, returns false when there is nothing to do, and otherwise prints a message,
 * writes the new value and returns true. The messages share one replaceable output stream, and the
 * DSN step also reads a version file under VarloConfigDir.
 */
#include "common/config/migrations.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/buildinfo.h"
#include "common/config/startup.h"

namespace dorvu::config {

// No new path is also an old one, so a single pass is enough and the order cannot change the
// result. Keep that true when adding a pair. The map iterates sorted by old path, which is the
// order of the messages.
const std::map<std::string, std::string> configKeysRenames = {
    {"services/varlo.api.websocket", "services/varlo.gateway.websocket"},
    {"services/varlo.grpc.gateway.data", "services/varlo.gateway.data"},
    {"services/varlo.grpc.gateway.proxy", "services/varlo.gateway.proxy"},
    {"services/varlo.rest.gateway.dav", "services/varlo.gateway.dav"},
    {"services/varlo.rest.gateway.wopi", "services/varlo.gateway.wopi"},
    {"ports/micro.api", "ports/varlo.gateway.rest"},
    {"services/micro.api", "services/varlo.gateway.rest"},
    {"services/varlo.api.front-plugins", "services/varlo.web.statics"},
};

const std::vector<configMigration> configsMigrations = {
    renameServices1,
    setDefaultConfig,
    forceDefaultConfig,
    dsnRemoveAllowNativePassword,
};

namespace {

// Null stands for standard output. Returning a reference lets SetMigrationOutput assign through
// it.
std::ostream*& OutputSlot() {
  static std::ostream* out = nullptr;
  return out;
}

std::ostream& Out() {
  std::ostream* out = OutputSlot();
  return out ? *out : std::cout;
}

// A value in the form of a "%v" verb: texts bare, other values as JSON.
std::string Plain(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

void SettingDefault(const std::string& path, const nlohmann::json& value) {
  Out() << "[Configs] Upgrading: setting default config " << path << " to " << Plain(value) << "\n";
}

// "  1.4.1-rc.2 \n" has its first other character at 2 and its last at 11, so 10 characters
// remain.
std::string Trim(const std::string& s) {
  const char* blanks = " \t\n\r\v\f";
  size_t start = s.find_first_not_of(blanks);
  if (start == std::string::npos) return "";
  return s.substr(start, s.find_last_not_of(blanks) - start + 1);
}

// The whole file, or nothing when it cannot be read.
bool ReadFile(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  // Streaming a buffer that yields no characters sets failbit, so an empty file returns false too.
  if (in.bad() || buf.fail()) return false;
  *out = buf.str();
  return true;
}

}  // namespace

// The stream is borrowed and must outlive its use here.
void SetMigrationOutput(std::ostream* out) { OutputSlot() = out; }

Result<bool> renameServices1(Config& c) {
  bool save = false;
  for (const auto& [old_path, new_path] : configKeysRenames) {
    nlohmann::json holder;
    // Scan's error converts to true on failure. A null under an old key is not moved and stays
    // where it is.
    if (c.Get(SplitPath(old_path)).Scan(&holder) || holder.is_null()) continue;
    Out() << "[Configs] Upgrading: renaming key " << old_path << " to " << new_path << "\n";
    // Written before the old key is deleted, so the value is never absent from both paths.
    c.Set(holder, SplitPath(new_path));
    c.Del(SplitPath(old_path));
    save = true;
  }
  return save;
}

Result<bool> setDefaultConfig(Config& c) {
  const std::string base = "frontend/plugin/editor.libreoffice/";
  const std::pair<const char*, nlohmann::json> defaults[] = {
      {"LIBREOFFICE_HOST", "localhost"},
      {"LIBREOFFICE_PORT", "9980"},
      {"LIBREOFFICE_SSL", true},
  };
  bool save = false;
  for (const auto& [key, value] : defaults) {
    const std::string path = base + key;
    nlohmann::json current;
    // Only null is filled in: a stored false or empty text counts as a setting and is kept.
    if (c.Get(SplitPath(path)).Scan(&current) || !current.is_null()) continue;
    SettingDefault(path, value);
    c.Set(value, SplitPath(path));
    save = true;
  }
  return save;
}

Result<bool> forceDefaultConfig(Config& c) {
  const std::string url = c.Get({"defaults", "url"}).String("");
  if (url.empty()) return false;
  const std::string expected = url + "/auth/dex";
  const std::string path = "services/varlo.grpc.auth/dex/issuer";
  Value current = c.Get(SplitPath(path));
  // The type is tested before get, which throws on a number; an issuer of 7 is therefore replaced.
  if (current.IsSet() && current.Raw().is_string() && current.Raw().get<std::string>() == expected) return false;
  SettingDefault(path, expected);
  c.Set(expected, SplitPath(path));
  return true;
}

Result<bool> dsnRemoveAllowNativePassword(Config& c) {
  std::string content;
  const auto file = std::filesystem::path(VarloConfigDir) / "services" / "varlo.grpc.config" / "version";
  if (!ReadFile(file, &content) || content.empty()) return false;
  common::SemVer stored, fixed;
  common::ParseSemVer("1.4.1", &fixed);
  // A pre-release sorts below its release, so "1.4.1-rc.2" is still upgraded. A version that does
  // not parse leaves the DSN alone.
  if (!common::ParseSemVer(Trim(content), &stored) || !stored.LessThan(fixed)) return false;

  const std::string database = c.Get({"defaults", "database"}).String("");
  if (database.empty()) return false;
  // Built from elements rather than split from text, so a slash in the database name stays inside
  // one key.
  const Path dsn_path = {"databases", database, "dsn"};
  std::string dsn = c.Get(dsn_path).String("");
  const std::string option = "allowNativePasswords=false&";
  // The match includes the trailing "&", so "?allowNativePasswords=false&a=1" becomes "?a=1",
  // while the option at the very end is left. Only the first occurrence goes.
  size_t at = dsn.find(option);
  if (at == std::string::npos) return false;
  dsn.erase(at, option.size());
  Out() << "[Configs] Upgrading DSN to support new MySQL authentication plugin\n";
  c.Set(dsn, dsn_path);
  return true;
}

}  // namespace dorvu::config
