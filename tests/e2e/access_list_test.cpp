// A user's effective rights computed from what the in-memory platform holds:
// the loaders reach the identity services through the NATS registry, the
// access list flattens the ACLs into accessible workspaces.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/config/settings.h"
#include "common/micro/registry/nats/nats.h"
#include "common/utils/permissions/access_list.h"
#include "common/utils/permissions/loaders.h"
#include "tests/fixtures/platform/platform_process.h"

namespace dorvu::e2e {
namespace {

using nlohmann::json;

// Builds one ACL in the seed's JSON form. Mind the argument order: the workspace comes last, after
// the action.
json Acl(const char* role, const char* node, const char* action, const char* ws) {
  return {{"RoleID", role}, {"NodeID", node}, {"WorkspaceID", ws}, {"Action", {{"Name", action}, {"Value", "1"}}}};
}

TEST(AccessListEndToEnd, AccessibleWorkspacesOfAUser) {
  // The seed is uneven on purpose of the checks below: g-sales is among the user's roles but not
  // in the role list, only ws-common already has a stored root, and one ACL belongs to a role the
  // user doesn't have.
  json seed = {
      {"users",
       {{{"Uuid", "u-jdoe"},
         {"Login", "jdoe"},
         {"Roles", {{{"Uuid", "ROOT"}}, {{"Uuid", "g-sales"}, {"GroupRole", true}, {"Label", "Sales"}}, {{"Uuid", "u-jdoe"}, {"UserRole", true}}}}}}},
      {"roles", {{{"Uuid", "ROOT"}, {"Label", "Root"}}, {{"Uuid", "u-jdoe"}, {"Label", "User jdoe role"}, {"UserRole", true}}}},
      {"workspaces",
       {{{"UUID", "ws-common"}, {"Label", "Common"}, {"RootUUIDs", {"old-root"}}},
        {{"UUID", "ws-sales"}, {"Label", "Sales"}},
        {{"UUID", "ws-secret"}, {"Label", "Secret"}}}},
      {"acls",
       {Acl("ROOT", "n-common", "read", "ws-common"), Acl("u-jdoe", "n-common", "write", "ws-common"),
        Acl("g-sales", "n-sales", "read", "ws-sales"), Acl("g-sales", "n-sales2", "write", "ws-sales"),
        Acl("ROOT", "n-secret", "read", "ws-secret"), Acl("u-jdoe", "n-secret", "deny", "ws-secret"),
        Acl("someone-else", "n-other", "write", "ws-other")}}};
  auto platform = fixtures::PlatformProcess::Start({{}, seed});
  ASSERT_TRUE(platform.ok()) << platform.error().Message();
  // The loaders find the services through the registry at this address, so both steps come before
  // the first permissions call.
  config::GlobalSettings().SetDefault("registry_address", (*platform)->nats().Address());
  micro::registry::nats::Enable();

  const context::Context ctx = context::Background();
  // Repeats the seeded user by hand with the roles in the same order. The order matters: a later
  // role overrides an earlier one on the same node.
  idm::User user;
  user.set_uuid("u-jdoe");
  user.set_login("jdoe");
  *user.add_roles() = idm::Role();
  user.mutable_roles(0)->set_uuid("ROOT");
  idm::Role* group = user.add_roles();
  group->set_uuid("g-sales");
  group->set_grouprole(true);
  group->set_label("Sales");
  idm::Role* own = user.add_roles();
  own->set_uuid("u-jdoe");
  own->set_userrole(true);

  // The group role is missing from the role service: it is created.
  std::vector<idm::Role> roles = permissions::GetRolesForUser(ctx, user, true);
  ASSERT_EQ(roles.size(), 3u);
  // Labels come from the role service: ROOT and u-jdoe were passed in without any. The created
  // role's label is built from the group's, "Sales" becoming "Group Sales".
  EXPECT_EQ(roles[0].label(), "Root");
  EXPECT_EQ(roles[1].label(), "Group Sales");
  EXPECT_EQ(roles[2].label(), "User jdoe role");

  idm::ACLAction read, write, deny;
  read.set_name("read");
  read.set_value("1");
  write.set_name("write");
  write.set_value("1");
  deny.set_name("deny");
  deny.set_value("1");
  std::vector<idm::ACL> acls = permissions::GetACLsForRoles(ctx, roles, {read, write, deny});
  // Seven ACLs are seeded: two for ROOT, two for u-jdoe, two for g-sales and one for someone-else.
  EXPECT_EQ(acls.size(), 6u) << "the ACL of a role the user lacks is not loaded";

  permissions::AccessList list = permissions::NewAccessList(roles, {acls});
  // Resolves the roles against each other, and has to run before the accessible workspaces are
  // read.
  list.Flatten(ctx);
  // ws-common: the user's own role (last) decides n-common alone: write.
  // ws-sales: read on one root and write on another.
  // ws-secret: the user's deny drops the only root.
  std::map<std::string, std::string> want{{"ws-common", "write"}, {"ws-sales", "read,write"}};
  EXPECT_EQ(list.GetAccessibleWorkspaces(ctx), want);

  std::vector<idm::Workspace> workspaces = permissions::GetWorkspacesForACLs(ctx, list);
  ASSERT_EQ(workspaces.size(), 2u);
  // Sorted by UUID so that the indexes below don't depend on the order of the answer: ws-common
  // first, then ws-sales.
  std::sort(workspaces.begin(), workspaces.end(),
            [](const idm::Workspace& a, const idm::Workspace& b) { return a.uuid() < b.uuid(); });
  EXPECT_EQ(workspaces[0].label(), "Common");
  ASSERT_EQ(workspaces[0].rootuuids_size(), 2);
  EXPECT_EQ(workspaces[0].rootuuids(0), "old-root");
  // The node granted by the ACL is appended after the stored root. ws-sales has no stored root, so
  // its two come from its two ACLs.
  EXPECT_EQ(workspaces[0].rootuuids(1), "n-common");
  EXPECT_EQ(workspaces[1].rootuuids_size(), 2);

  // What the services were asked.
  auto acl_searches = (*platform)->Requests<idm::SearchACLRequest>("/idm.ACLService/SearchACL");
  // All three roles and all three actions go out in one search, not one search per role.
  ASSERT_EQ(acl_searches.size(), 1u);
  EXPECT_EQ(acl_searches[0].query().operation(), service::AND);
  // Only g-sales was unknown to the role service, hence a single creation.
  EXPECT_EQ((*platform)->Calls("/idm.RoleService/CreateRole").size(), 1u);
}

}  // namespace
}  // namespace dorvu::e2e
