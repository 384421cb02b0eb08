#include "cmd/ctl/cmd/jobs.h"

#include <gtest/gtest.h>

#include "common/config/settings.h"

namespace dorvu::ctl {
namespace {

std::vector<std::string> Logins(const jobs::UsersSelector& s) {
  std::vector<std::string> out;
  for (const auto& u : s.users()) out.push_back(u.login());
  return out;
}

TEST(JobsTest, DigestSelectorTakesLoginsInOrderUntilAStar) {
  struct Case {
    std::vector<std::string> in;
    bool all;
    std::vector<std::string> users;
  } cases[] = {
      {{"a", "b"}, false, {"a", "b"}},
      {{"a", "*", "b"}, true, {}},
      {{"*"}, true, {}},
      {{"a*", "**"}, false, {"a*", "**"}},
  };
  for (const auto& c : cases) {
    jobs::UsersSelector s = DigestSelector(c.in);
    EXPECT_EQ(s.all(), c.all);
    EXPECT_EQ(Logins(s), c.users);
  }
}

TEST(JobsTest, NewJobHasAFreshTimeIdentifierAndTheFixedFields) {
  jobs::Action a;
  a.set_id("actions.auth.sync-users");
  jobs::Job j1 = NewJob("Sync Users DB", a), j2 = NewJob("Sync Users DB", a);
  ASSERT_EQ(j1.id().size(), 36u);
  EXPECT_EQ(j1.id()[14], '1');  // version 1
  EXPECT_NE(j1.id(), j2.id());
  EXPECT_EQ(j1.label(), "Sync Users DB");
  EXPECT_EQ(j1.owner(), "varlo.system.user");
  EXPECT_TRUE(j1.autostart());
  EXPECT_EQ(j1.maxconcurrency(), 1);
  ASSERT_EQ(j1.actions_size(), 1);
  EXPECT_EQ(j1.actions(0).id(), "actions.auth.sync-users");
  EXPECT_TRUE(j1.actions(0).parameters().empty());
}

TEST(JobsTest, MigrationActionReadsTheSettings) {
  config::Settings& s = config::GlobalSettings();
  SetMigrationDefaults();
  s.SetEnvPrefix("varlo");
  s.AutomaticEnv();
  std::map<std::string, std::string> env = {{"VARLO_MIGRATION_URL", "http://old"},
                                            {"VARLO_MIGRATION_CONFIG_PASSWORD", "p"}};
  s.SetEnvLookup([&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  jobs::Action a = MigrationAction("actions.auth.sync-config", "migration_config_password");
  EXPECT_EQ(a.id(), "actions.auth.sync-config");
  EXPECT_EQ(a.parameters().at("type"), "varlo8");
  EXPECT_EQ(a.parameters().at("url"), "http://old");
  EXPECT_EQ(a.parameters().at("user"), "admin");
  EXPECT_EQ(a.parameters().at("password"), "p");
  jobs::Action w = MigrationAction("actions.auth.sync-workspaces", "migration_workspaces_password");
  EXPECT_EQ(w.parameters().at("password"), "");
  env.clear();
  EXPECT_EQ(MigrationAction("x", "migration_config_password").parameters().at("url"), "");
  s.SetEnvLookup(nullptr);
}

}  // namespace
}  // namespace dorvu::ctl
