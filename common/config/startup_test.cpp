#include "common/config/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/config/sample_config.h"

namespace dorvu::config {
namespace {

namespace fs = std::filesystem;

// The only test of this binary that reads the configuration root, which is
// taken once per process.
TEST(Startup, BuildsTheDefaultDocumentWithTheSecretSetting) {
  std::string tmpl = (fs::temp_directory_path() / "dorvu-startup-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
  setenv("VARLO_DEX_CLIENT_SECRET", "c2V0dGluZy1zZWNyZXQtdGV4", 1);

  Startup();
  EXPECT_EQ(VarloConfigDir, tmpl + "/varlo/dorvu");
  EXPECT_TRUE(fs::is_directory(VarloConfigDir));
  nlohmann::json doc = nlohmann::json::parse(SampleConfig);
  EXPECT_EQ(doc["services"]["varlo.grpc.auth"]["dex"]["staticClients"][0]["secret"], "c2V0dGluZy1zZWNyZXQtdGV4");

  unsetenv("VARLO_DEX_CLIENT_SECRET");
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace
}  // namespace dorvu::config
