/*
 * Runs Startup() against a temporary configuration root and checks the directory it creates and
 * the secret in SampleConfig.
 */
#include "common/config/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/config/sample_config.h"
#include "tests/fixtures/scoped_env.h"

namespace dorvu::config {
namespace {

namespace fs = std::filesystem;

// The only test of this binary that reads the configuration root, which is
// taken once per process.
TEST(Startup, BuildsTheDefaultDocumentWithTheSecretSetting) {
  // mkdtemp() replaces the X characters in place, so it needs the string's own writable buffer,
  // and tmpl then holds the real path.
  std::string tmpl = (fs::temp_directory_path() / "dorvu-startup-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  // Declared before the environment guards, so it is destroyed after them. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  struct RemoveAtEnd {
    ~RemoveAtEnd() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    std::string dir;
  } remove_at_end{tmpl};
  fixtures::ScopedEnv config_home("XDG_CONFIG_HOME", tmpl);
  // Has to be set before Startup() reads it, and has to be 24 Base64 characters, since Startup()
  // treats any other non-empty value as fatal.
  fixtures::ScopedEnv secret("VARLO_DEX_CLIENT_SECRET", "c2R3qHoyAm2oQLFyTGOvaTY3");

  Startup();
  EXPECT_EQ(VarloConfigDir, tmpl + "/varlo/dorvu");
  EXPECT_TRUE(fs::is_directory(VarloConfigDir));
  nlohmann::json doc = nlohmann::json::parse(SampleConfig);
  EXPECT_EQ(doc["services"]["varlo.grpc.auth"]["dex"]["staticClients"][0]["secret"], "c2R3qHoyAm2oQLFyTGOvaTY3");
}

}  // namespace
}  // namespace dorvu::config
