/*
 * Runs the migrations on in-memory documents and compares three results: the returned save flag,
 * the printed text and the document afterwards. The fixture points the global VarloConfigDir at a
 * temporary directory and sends the messages to a string stream, then undoes both. A table drives
 * single migrations, writing a version file where a case asks for one; a second test runs the
 * whole list over one old document.
 */
#include "common/config/migrations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/config/startup.h"

namespace dorvu::config {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A data directory of its own, removed at the end.
class TempDataDir {
 public:
  TempDataDir() {
    std::string tmpl = (fs::temp_directory_path() / "dorvu-migrations-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
  }
  // Uses the overload that reports through an error code, since an exception leaving a destructor
  // would end the process.
  ~TempDataDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return dir_; }
  // Must match the path that dsnRemoveAllowNativePassword builds from VarloConfigDir. If the two
  // drift apart, the migration finds no file and the cases that expect a changed DSN fail.
  fs::path VersionFile() const { return fs::path(dir_) / "services" / "varlo.grpc.config" / "version"; }

 private:
  std::string dir_;
};

// GoogleTest builds a new fixture for each test, so the directory and the captured output are not
// shared between tests. They are shared between the cases of one table, which is why the loop
// below resets them.
class Migrations : public ::testing::Test {
 protected:
  void SetUp() override {
    // VarloConfigDir is global to the process; the old value is kept so that TearDown can hand it
    // back to tests that run later.
    saved_dir_ = VarloConfigDir;
    VarloConfigDir = data_.path();
    SetMigrationOutput(&out_);
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the output slot lets go of `out_` while
    // the stream still exists.
    SetMigrationOutput(nullptr);
    VarloConfigDir = saved_dir_;
  }
  TempDataDir data_;
  std::ostringstream out_;
  std::string saved_dir_;
};

// A marker, not a version: the loop compares it by content and creates a directory in place of the
// file.
constexpr const char* kDir = "<a directory>";

TEST_F(Migrations, Cases) {
  struct Case {
    const char* name;
    // Called directly rather than through configsMigrations, so that a failing case points at one
    // migration.
    configMigration migrate;
    const char* before;
    // No value means that no file is written, whereas "" writes an empty one; both must leave the
    // DSN alone.
    std::optional<std::string> version;  // the version file; kDir makes it a directory
    bool save;
    // Compared exactly, so an empty text asserts that the migration stayed silent.
    std::string printed;
    const char* after;  // nullptr: unchanged
  } cases[] = {
      {"no old key", renameServices1, R"({"ports":{"nats":4222},"services":{"varlo.grpc.tree":{"dsn":"default"}}})",
       {}, false, "", nullptr},
      {"renamed port", renameServices1, R"({"ports":{"nats":4222,"micro.api":8080}})", {}, true,
       "[Configs] Upgrading: renaming key ports/micro.api to ports/varlo.gateway.rest\n",
       R"({"ports":{"nats":4222,"varlo.gateway.rest":8080}})"},
      {"renamed service section", renameServices1,
       R"({"services":{"varlo.api.websocket":{"port":5050},"micro.api":null}})", {}, true,
       "[Configs] Upgrading: renaming key services/varlo.api.websocket to services/varlo.gateway.websocket\n",
       R"({"services":{"varlo.gateway.websocket":{"port":5050},"micro.api":null}})"},

      {"libreoffice defaults where absent", setDefaultConfig,
       R"({"frontend":{"plugin":{"editor.libreoffice":{"LIBREOFFICE_PORT":"9443"}}}})", {}, true,
       "[Configs] Upgrading: setting default config frontend/plugin/editor.libreoffice/LIBREOFFICE_HOST to localhost\n"
       "[Configs] Upgrading: setting default config frontend/plugin/editor.libreoffice/LIBREOFFICE_SSL to true\n",
       R"({"frontend":{"plugin":{"editor.libreoffice":
           {"LIBREOFFICE_HOST":"localhost","LIBREOFFICE_PORT":"9443","LIBREOFFICE_SSL":true}}}})"},
      {"libreoffice settings kept", setDefaultConfig,
       R"({"frontend":{"plugin":{"editor.libreoffice":
           {"LIBREOFFICE_HOST":"office.lan","LIBREOFFICE_PORT":"9980","LIBREOFFICE_SSL":false}}}})",
       {}, false, "", nullptr},

      {"issuer forced", forceDefaultConfig,
       R"({"defaults":{"url":"https://files.example.com"},
           "services":{"varlo.grpc.auth":{"dex":{"issuer":"http://127.0.0.1:5556/dex"}}}})",
       {}, true,
       "[Configs] Upgrading: setting default config services/varlo.grpc.auth/dex/issuer to "
       "https://files.example.com/auth/dex\n",
       R"({"defaults":{"url":"https://files.example.com"},
           "services":{"varlo.grpc.auth":{"dex":{"issuer":"https://files.example.com/auth/dex"}}}})"},
      {"issuer of another kind forced", forceDefaultConfig,
       R"({"defaults":{"url":"https://f.example"},"services":{"varlo.grpc.auth":{"dex":{"issuer":7}}}})", {}, true,
       "[Configs] Upgrading: setting default config services/varlo.grpc.auth/dex/issuer to https://f.example/auth/dex\n",
       R"({"defaults":{"url":"https://f.example"},
           "services":{"varlo.grpc.auth":{"dex":{"issuer":"https://f.example/auth/dex"}}}})"},
      {"issuer already right", forceDefaultConfig,
       R"({"defaults":{"url":"https://f.example"},
           "services":{"varlo.grpc.auth":{"dex":{"issuer":"https://f.example/auth/dex"}}}})",
       {}, false, "", nullptr},
      {"issuer kept without defaults/url", forceDefaultConfig,
       R"({"services":{"varlo.grpc.auth":{"dex":{"issuer":"http://127.0.0.1:5556/dex"}}}})", {}, false, "", nullptr},

      {"dsn of 1.4.0", dsnRemoveAllowNativePassword,
       R"({"defaults":{"database":"main"},"databases":{"main":{"driver":"mysql",
           "dsn":"user:pw@tcp(db:3306)/varlo?allowNativePasswords=false&charset=utf8&parseTime=true"}}})",
       "1.4.0\n", true, "[Configs] Upgrading DSN to support new MySQL authentication plugin\n",
       R"({"defaults":{"database":"main"},"databases":{"main":{"driver":"mysql",
           "dsn":"user:pw@tcp(db:3306)/varlo?charset=utf8&parseTime=true"}}})"},
      {"dsn of a 1.4.1 pre-release", dsnRemoveAllowNativePassword,
       R"({"defaults":{"database":"main"},
           "databases":{"main":{"dsn":"u:p@/v?allowNativePasswords=false&a=1&allowNativePasswords=false&"}}})",
       "  1.4.1-rc.2 \n", true, "[Configs] Upgrading DSN to support new MySQL authentication plugin\n",
       R"({"defaults":{"database":"main"},
           "databases":{"main":{"dsn":"u:p@/v?a=1&allowNativePasswords=false&"}}})"},
      {"dsn of 1.4.1", dsnRemoveAllowNativePassword,
       R"({"defaults":{"database":"main"},"databases":{"main":{"dsn":"u:p@/v?allowNativePasswords=false&a=1"}}})",
       "1.4.1", false, "", nullptr},
      {"dsn ending with the option", dsnRemoveAllowNativePassword,
       R"({"defaults":{"database":"main"},"databases":{"main":{"dsn":"u:p@/v?a=1&allowNativePasswords=false"}}})",
       "1.4.0\n", false, "", nullptr},
      {"no version file", dsnRemoveAllowNativePassword,
       R"({"defaults":{"database":"main"},"databases":{"main":{"dsn":"u:p@/v?allowNativePasswords=false&a=1"}}})",
       {}, false, "", nullptr},
      {"unreadable version file", dsnRemoveAllowNativePassword,
       R"({"defaults":{"database":"main"},"databases":{"main":{"dsn":"u:p@/v?allowNativePasswords=false&a=1"}}})",
       kDir, false, "", nullptr},
      {"empty version file", dsnRemoveAllowNativePassword,
       R"({"defaults":{"database":"main"},"databases":{"main":{"dsn":"u:p@/v?allowNativePasswords=false&a=1"}}})",
       "", false, "", nullptr},
      {"version that does not parse", dsnRemoveAllowNativePassword,
       R"({"defaults":{"database":"main"},"databases":{"main":{"dsn":"u:p@/v?allowNativePasswords=false&a=1"}}})",
       "1.4\n", false, "", nullptr},
      {"no default database", dsnRemoveAllowNativePassword,
       R"({"databases":{"main":{"dsn":"u:p@/v?allowNativePasswords=false&a=1"}}})", "1.3.0", false, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears the version file of the case before. Without this, "no version file" would still find
    // the "1.4.0" written for "dsn ending with the option", and its DSN would be edited.
    fs::remove_all(data_.path() + "/services", ec);
    if (c.version) {
      // An output stream creates the file but not its parent directories.
      fs::create_directories(data_.VersionFile().parent_path());
      if (*c.version == kDir) {
        // A directory cannot be read as a file by any user, whereas a file with its permissions
        // removed would still be readable to root.
        fs::create_directory(data_.VersionFile());
      } else {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the migration reads it.
        std::ofstream(data_.VersionFile(), std::ios::binary) << *c.version;
      }
    }
    // The stream collects text across cases, so it is emptied to compare this case's messages
    // alone.
    out_.str("");
    json before = json::parse(c.before);
    Config cfg(std::make_shared<MemoryStore>(before));
    Result<bool> save = c.migrate(cfg);
    // Stops here on an error, because the next line dereferences the result.
    ASSERT_TRUE(save.ok());
    EXPECT_EQ(*save, c.save);
    EXPECT_EQ(out_.str(), c.printed);
    // Compares parsed values, so spacing and key order in the table do not matter. In "renamed
    // service section" the null "micro.api" has to survive, since a null is not moved.
    EXPECT_EQ(cfg.Get().Raw(), c.after ? json::parse(c.after) : before);
  }
}

// The document gives each migration exactly one thing to do: a port under its old name, a missing
// LIBREOFFICE_SSL, a "defaults/url" without a matching issuer, and a DSN that carries the option.
TEST_F(Migrations, ListRunsInOrderOnAnOldDocument) {
  fs::create_directories(data_.VersionFile().parent_path());
  // 1.2.0 is below 1.4.1, so the DSN step applies.
  std::ofstream(data_.VersionFile()) << "1.2.0\n";
  Config cfg(std::make_shared<MemoryStore>(json::parse(R"({
    "defaults": {"url": "https://files.example.com", "database": "db"},
    "databases": {"db": {"dsn": "varlo:s3cr3t@tcp(localhost:3306)/varlo?allowNativePasswords=false&charset=utf8"}},
    "ports": {"micro.api": 8080},
    "frontend": {"plugin": {"editor.libreoffice": {"LIBREOFFICE_HOST": "office", "LIBREOFFICE_PORT": "1"}}}
  })")));
  // Fails when a migration is added or dropped, as a reminder to extend the document and the
  // expected text.
  ASSERT_EQ(configsMigrations.size(), 4u);
  for (const auto& m : configsMigrations) {
    Result<bool> save = m(cfg);
    ASSERT_TRUE(save.ok());
    EXPECT_TRUE(*save);
  }
  // The order of the messages proves the order of the list. Of the three LibreOffice defaults only
  // the TLS switch is announced, because the document already has the host and the port.
  EXPECT_EQ(out_.str(),
            "[Configs] Upgrading: renaming key ports/micro.api to ports/varlo.gateway.rest\n"
            "[Configs] Upgrading: setting default config frontend/plugin/editor.libreoffice/LIBREOFFICE_SSL to true\n"
            "[Configs] Upgrading: setting default config services/varlo.grpc.auth/dex/issuer to "
            "https://files.example.com/auth/dex\n"
            "[Configs] Upgrading DSN to support new MySQL authentication plugin\n");
  // The exact comparison above implies this already, but the check stays meaningful if the
  // expected messages are ever reworded: the DSN's password must not be printed.
  EXPECT_EQ(out_.str().find("s3cr3t"), std::string::npos);
  // Only the option and its "&" are gone; the credentials, the address and the remaining parameter
  // are as before.
  EXPECT_EQ(cfg.Get({"databases", "db", "dsn"}).String(""),
            "varlo:s3cr3t@tcp(localhost:3306)/varlo?charset=utf8");
}

}  // namespace
}  // namespace dorvu::config
