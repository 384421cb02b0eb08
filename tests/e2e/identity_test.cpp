// The user, role and ACL commands against nats-server and the in-memory
// platform: what the services receive, what the tool prints, exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "idm.pb.h"
#include "tests/e2e/platform_test.h"
#include "tests/e2e/tool_runner.h"
#include "tests/fixtures/platform/platform_process.h"
#include "tree.pb.h"

namespace dorvu::e2e {
namespace {

using fixtures::PlatformProcess;
using nlohmann::json;

using IdentityTest = PlatformTest;

// Runs the tool as a user would and checks two views of each command: the exit status with both
// output streams, and the protobuf requests the platform recorded. Most tests call StartPlatform
// first, with seed data or failure rules where needed, then Tool or ToolWithInput, and read the
// requests back with Sent. That record grows for the whole test, so expected counts are running
// totals over earlier commands, and indices depend on the order of the runs. The last test starts
// just a registry and builds its own run options.
const std::regex kTimeReport(R"(\[Time taken : [^\]]+\]\n)");

// Flattens a policy list into one string, so a single comparison covers the count, order, action,
// subject and effect of the entries. A READ entry on profile:standard with effect allow becomes
// "READ profile:standard allow;", and an empty list gives an empty string.
std::string Policies(const google::protobuf::RepeatedPtrField<service::ResourcePolicy>& ps) {
  std::string out;
  for (const auto& p : ps)
    out += service::ResourcePolicyAction_Name(p.action()) + " " + p.subject() + " " +
           service::ResourcePolicy_PolicyEffect_Name(p.effect()) + ";";
  return out;
}

TEST_F(IdentityTest, UserCreateMakesTheUserAndItsRole) {
  StartPlatform();
  RunResult r = Tool({"user", "create", "-u", "alice", "-p", "pw-secret"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // regex_match has to consume the whole of stderr, so a warning before or after the time line
  // fails the test too.
  EXPECT_TRUE(std::regex_match(r.err, kTimeReport)) << r.err;

  auto users = Sent<idm::CreateUserRequest>("/idm.UserService/CreateUser");
  // ASSERT rather than EXPECT, because the next line indexes the vector and must not run when it
  // is empty.
  ASSERT_EQ(users.size(), 1u);
  const idm::User& u = users[0].user();
  EXPECT_EQ(u.login(), "alice");
  EXPECT_EQ(u.password(), "pw-secret");
  // The tool leaves the identifier blank in its request; the service assigns one, which the role
  // has to carry further down.
  EXPECT_EQ(u.uuid(), "");
  EXPECT_EQ(u.attributes().at("profile"), "standard");
  const std::string want = "READ profile:standard allow;WRITE user:alice allow;WRITE profile:admin allow;";
  EXPECT_EQ(Policies(u.policies()), want);

  auto roles = Sent<idm::CreateRoleRequest>("/idm.RoleService/CreateRole");
  ASSERT_EQ(roles.size(), 1u);
  const idm::Role& role = roles[0].role();
  EXPECT_EQ(role.label(), "User alice role");
  EXPECT_TRUE(role.userrole());
  EXPECT_FALSE(role.grouprole());
  // The role gets the same policies as the user, in the same order.
  EXPECT_EQ(Policies(role.policies()), want);

  // The role carries the identifier the service gave the user.
  r = Tool({"user", "search", "-l", "alice"});
  EXPECT_NE(r.out.find(role.uuid()), std::string::npos) << r.out;
  // Searching for an empty string succeeds at position 0, so the check above would also pass for a
  // role without an identifier. This line rules that out.
  EXPECT_FALSE(role.uuid().empty());

  // A login with a group path: the policy names it as typed, the role label
  // uses the login the service returned.
  r = Tool({"user", "create", "-u", "/sales/bob", "-p", "x"});
  roles = Sent<idm::CreateRoleRequest>("/idm.RoleService/CreateRole");
  // The first creation is still on record, so bob's role is the second entry, at index 1.
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(roles[1].role().label(), "User bob role");
  // Index 1 is the "WRITE user:" entry, the second of the three policies listed in want.
  EXPECT_EQ(roles[1].role().policies(1).subject(), "user:/sales/bob");
}

TEST_F(IdentityTest, UserDeleteAsksFirst) {
  // nlohmann::json reads a braced list as an object when every element is a pair starting with a
  // string, and as an array otherwise. The extra braces round each user are what make "users" an
  // array of objects.
  json seed = {{"users", {{{"Login", "/g/carol"}}, {{"Login", "dave"}}}}};
  StartPlatform(seed);
  RunResult r = ToolWithInput({"user", "delete", "-u", "/g/"}, "n\n");
  EXPECT_EQ(r.status, 0);
  // Declining ends the command before it even looks the user up, and still counts as success.
  EXPECT_TRUE(Sent<idm::SearchUserRequest>("/idm.UserService/SearchUser").empty());
  EXPECT_TRUE(Sent<idm::DeleteUserRequest>("/idm.UserService/DeleteUser").empty());

  r = ToolWithInput({"user", "delete", "-u", "/g/"}, "Y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("You are about to definitively remove user [/g/], are you sure you want to proceed?"),
            std::string::npos);
  auto journal = platform_->Journal();
  // The journal covers both runs, so exactly two entries also prove that the declined run sent
  // nothing. The lookup has to come before the delete.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0]["method"], "/idm.UserService/SearchUser");
  EXPECT_EQ(journal[1]["method"], "/idm.UserService/DeleteUser");
  auto del = Sent<idm::DeleteUserRequest>("/idm.UserService/DeleteUser");
  auto q = Single<idm::UserSingleQuery>(del[0].query());
  // A value ending in a slash is sent as a group path with the recursive flag, and the login stays
  // empty.
  EXPECT_EQ(q.grouppath(), "/g/");
  EXPECT_TRUE(q.recursive());
  EXPECT_EQ(q.login(), "");

  // Any other value is a login.
  r = ToolWithInput({"user", "delete", "-u", "dave"}, "y\n");
  del = Sent<idm::DeleteUserRequest>("/idm.UserService/DeleteUser");
  ASSERT_EQ(del.size(), 2u);
  EXPECT_EQ(Single<idm::UserSingleQuery>(del[1].query()).login(), "dave");
  r = Tool({"user", "search"});
  EXPECT_EQ(r.out.find("dave"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("carol"), std::string::npos) << r.out;
}

TEST_F(IdentityTest, UserSearchTable) {
  json seed = {{"users",
                {{{"Uuid", "u-1"}, {"Login", "alice"}, {"Attributes", {{"displayName", "Alice A."}, {"profile", "admin"}}}},
                 {{"Uuid", "g-1"}, {"IsGroup", true}, {"GroupLabel", "team"}, {"GroupPath", "/"}},
                 {{"Uuid", "u-2"}, {"Login", "bob"}, {"GroupPath", "/team"}}}}};
  StartPlatform(seed);
  // The empty string stands for leaving the -l flag out altogether, while "*" is passed as typed.
  // Both runs must print the same table.
  for (const char* login : {"", "*"}) {
    std::vector<std::string> args{"user", "search"};
    if (*login) args.insert(args.end(), {"-l", login});
    RunResult r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared byte for byte, so column widths count: each border is the widest cell plus two, as
    // with "standard" at 8 characters and 10 dashes. The rows also fix the fallbacks: alice has no
    // group path in the seed and shows "/", bob has no profile and shows "standard", and the
    // group's profile cell stays blank.
    EXPECT_EQ(r.out,
              "+-------+----------+----------+----------+-------+------+\n"
              "| LOGIN |   NAME   | IS GROUP | PROFILE  | PATH  | UUID |\n"
              "+-------+----------+----------+----------+-------+------+\n"
              "| alice | Alice A. |          | admin    | /     | u-1  |\n"
              "| team  |          |   X      |          | /     | g-1  |\n"
              "| bob   |          |          | standard | /team | u-2  |\n"
              "+-------+----------+----------+----------+-------+------+\n");
    EXPECT_TRUE(std::regex_match(r.err, std::regex(" \n \n\\[Time taken : [^\\]]+\\]\n"))) << r.err;
  }
  auto searches = Sent<idm::SearchUserRequest>("/idm.UserService/SearchUser");
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[0].SerializeAsString(), searches[1].SerializeAsString()) << "\"*\" is the empty login";
}

TEST_F(IdentityTest, SetProfileAndUnlock) {
  json users = json::array();
  // 51 users share one login, one more than the 50 that a single run may edit. Different group
  // paths and identifiers keep them apart.
  for (int i = 0; i < 51; ++i)
    users.push_back({{"Uuid", "same-" + std::to_string(i)}, {"Login", "same"}, {"GroupPath", "/g" + std::to_string(i)}});
  users.push_back({{"Uuid", "locked"},
                   {"Login", "eve"},
                   {"Attributes", {{"locks", "[\"logout\"]"}, {"failedConnections", "3"}, {"profile", "standard"}}}});
  StartPlatform(json{{"users", users}});

  RunResult r = Tool({"user", "set-profile", "-u", "same", "--profile", "Admin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Unknown profile [Admin], cannot proceed\n");
  // rfind with position 0 can match only at the start, so this is a "starts with" test that leaves
  // room for further text on stderr.
  EXPECT_EQ(r.err.rfind("Error: Unknown profile [Admin], cannot proceed\n", 0), 0u) << r.err;
  EXPECT_TRUE(Sent<idm::CreateUserRequest>("/idm.UserService/CreateUser").empty());

  r = Tool({"user", "set-profile", "-u", "same", "--profile", "shared"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Maximum of users that can be edited at a time reached. Truncating the list. Please refine you search.\n");
  auto updates = Sent<idm::CreateUserRequest>("/idm.UserService/CreateUser");
  // 50 of the 51 matches are written. The refused "Admin" run added nothing to this count.
  ASSERT_EQ(updates.size(), 50u);
  for (const auto& u : updates) {
    EXPECT_EQ(u.user().attributes().at("profile"), "shared");
    EXPECT_EQ(u.user().uuid().rfind("same-", 0), 0u) << "the stored user is sent back whole";
  }

  r = Tool({"user", "unlock", "-u", "eve"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Successfully unlocked user eve");
  updates = Sent<idm::CreateUserRequest>("/idm.UserService/CreateUser");
  // 50 updates from set-profile plus one from unlock; back() is therefore eve.
  ASSERT_EQ(updates.size(), 51u);
  const auto& attrs = updates.back().user().attributes();
  // Unlocking removes both attributes rather than blanking them, and leaves the profile alone.
  EXPECT_EQ(attrs.count("locks"), 0u);
  EXPECT_EQ(attrs.count("failedConnections"), 0u);
  EXPECT_EQ(attrs.at("profile"), "standard");

  r = Tool({"user", "unlock", "-u", "nobody"});
  // A login that matches nobody is not an error: the command prints nothing on stdout and exits
  // with 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(IdentityTest, RoleCommands) {
  StartPlatform();
  RunResult r = Tool({"role", "create", "-l", "Admins"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Missing arguments\n");
  r = Tool({"role", "search"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Missing arguments\n");

  for (const char* id : {"R1", "R2", "X3"}) ASSERT_EQ(Tool({"role", "create", "-u", id, "-l", std::string("Label ") + id}).status, 0);
  auto created = Sent<idm::CreateRoleRequest>("/idm.RoleService/CreateRole");
  // Three and not four: the attempt without -u was stopped by the argument check and sent no
  // request.
  ASSERT_EQ(created.size(), 3u);
  EXPECT_EQ(created[0].role().uuid(), "R1");

  r = Tool({"role", "search", "-u", "*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "+----+----------+\n"
            "| ID |   NAME   |\n"
            "+----+----------+\n"
            "| R1 | Label R1 |\n"
            "| R2 | Label R2 |\n"
            "| X3 | Label X3 |\n"
            "+----+----------+\n");
  EXPECT_TRUE(std::regex_match(r.err, std::regex(" \n \n\\[Time taken : [^\\]]+\\]\n"))) << r.err;
  auto searched = Sent<idm::SearchRoleRequest>("/idm.RoleService/SearchRole");
  ASSERT_EQ(searched.size(), 1u);
  auto q = Single<idm::RoleSingleQuery>(searched[0].query());
  ASSERT_EQ(q.uuid_size(), 1);
  // Unlike the user search, which turns "*" into an empty login, the role search passes the star
  // on to the service.
  EXPECT_EQ(q.uuid(0), "*");

  ASSERT_EQ(Tool({"role", "delete", "-u", "R1", "-u", "R2"}).status, 0);
  auto deleted = Sent<idm::DeleteRoleRequest>("/idm.RoleService/DeleteRole");
  // Repeated -u flags are gathered into one request holding both identifiers, not one request for
  // each.
  ASSERT_EQ(deleted.size(), 1u);
  q = Single<idm::RoleSingleQuery>(deleted[0].query());
  EXPECT_EQ(std::vector<std::string>(q.uuid().begin(), q.uuid().end()), (std::vector<std::string>{"R1", "R2"}));
  r = Tool({"role", "search", "-u", "R*"});
  // R1 and R2 are gone and X3 does not fit the pattern, so the header remains with columns shrunk
  // to the titles: NAME is 4 wide, giving 6 dashes.
  EXPECT_EQ(r.out, "+----+------+\n| ID | NAME |\n+----+------+\n+----+------+\n") << r.out;
}

TEST_F(IdentityTest, AclCommands) {
  // Only f1 and f2 qualify for the patch below: l1 is a leaf, and "deep" sits two levels under
  // "personal".
  json seed = {{"nodes",
                {{{"Uuid", "f1"}, {"Path", "personal/alice"}, {"Type", "COLLECTION"}},
                 {{"Uuid", "f2"}, {"Path", "personal/bob"}, {"Type", "COLLECTION"}},
                 {{"Uuid", "l1"}, {"Path", "personal/readme.txt"}, {"Type", "LEAF"}},
                 {{"Uuid", "deep"}, {"Path", "personal/alice/deeper"}, {"Type", "COLLECTION"}}}}};
  StartPlatform(seed);

  // Create with no flags sends an empty entry, which the ACL service refuses:
  // a failed call.
  RunResult r = Tool({"acl", "create"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("an ACL needs a node or a workspace"), std::string::npos) << r.err;
  auto created = Sent<idm::CreateACLRequest>("/idm.ACLService/CreateACL");
  // A call the service refuses is recorded as well, so this empty entry takes index 0 in the later
  // counts.
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(created[0].acl().has_action());
  EXPECT_EQ(created[0].acl().action().name(), "");
  EXPECT_EQ(created[0].acl().nodeid(), "");

  r = Tool({"acl", "create", "-a", "read", "-v", "1", "-r", "R1", "-n", "N1", "-w", "W1"});
  // The identifier comes from the service, so the pattern accepts any non-empty one; the other
  // fields must match exactly.
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\d\d:\d\d:\d\d ACL:<ID:"[^"]+" Action:<Name:"read" Value:"1" > )"
                                                  R"(RoleID:"R1" WorkspaceID:"W1" NodeID:"N1" > \n)")))
      << r.err;

  // Delete: repeated flags are kept apart, a comma is part of the value.
  r = Tool({"acl", "delete", "-a", "read", "-a", "write", "-r", "R1"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Tool({"acl", "delete", "-a", "read,write"});
  auto deleted = Sent<idm::DeleteACLRequest>("/idm.ACLService/DeleteACL");
  ASSERT_EQ(deleted.size(), 2u);
  auto q = Single<idm::ACLSingleQuery>(deleted[0].query());
  ASSERT_EQ(q.actions_size(), 2);
  EXPECT_EQ(q.actions(0).name(), "read");
  // No -v flag was given for this delete, yet the action carries the value "1".
  EXPECT_EQ(q.actions(0).value(), "1");
  EXPECT_EQ(q.actions(1).name(), "write");
  ASSERT_EQ(q.roleids_size(), 1);
  EXPECT_EQ(q.roleids(0), "R1");
  // The field is called "not", which is a reserved word in C++, so protobuf adds an underscore to
  // the accessor.
  EXPECT_FALSE(q.not_());
  q = Single<idm::ACLSingleQuery>(deleted[1].query());
  ASSERT_EQ(q.actions_size(), 1);
  EXPECT_EQ(q.actions(0).name(), "read,write");

  // Without any criterion the delete would remove every ACL: refused.
  r = Tool({"acl", "delete"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Missing arguments\n");
  EXPECT_EQ(Sent<idm::DeleteACLRequest>("/idm.ACLService/DeleteACL").size(), 2u);

  // Patch: the folders directly below the path become recycle roots.
  r = Tool({"acl", "patch-recycle-personal"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.err, std::regex("personal/alice\npersonal/bob\n\\[Time taken : [^\\]]+\\]\n")))
      << r.err;
  auto listed = Sent<tree::ListNodesRequest>("/tree.NodeProvider/ListNodes");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].node().path(), "personal");
  EXPECT_FALSE(listed[0].recursive());
  created = Sent<idm::CreateACLRequest>("/idm.ACLService/CreateACL");
  // Index 0 is the refused empty entry and index 1 the "read" entry, which leaves 2 and 3 for the
  // patch.
  ASSERT_EQ(created.size(), 4u);
  for (size_t i = 2; i < 4; ++i) {
    const idm::ACL& a = created[i].acl();
    EXPECT_EQ(a.action().name(), "recycle_root");
    EXPECT_EQ(a.action().value(), "1");
    // The joined string is empty only if all three parts are, so one check covers them.
    EXPECT_EQ(a.roleid() + a.workspaceid() + a.id(), "");
  }
  EXPECT_EQ(created[2].acl().nodeid(), "f1");
  EXPECT_EQ(created[3].acl().nodeid(), "f2");

  // Search prints one line per entry.
  r = Tool({"acl", "search", "-a", "recycle_root"});
  EXPECT_EQ(r.status, 0);
  // Two recycle_root entries plus the closing time line make three newlines.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  EXPECT_NE(r.err.find("NodeID:\"f2\" > \n"), std::string::npos) << r.err;
}

// Every failure path: a method told to fail, and services that are not there.
TEST_F(IdentityTest, Failures) {
  // Each --fail pair names a method and, after the equals sign, the error text it returns. The
  // first text contains the password on purpose, to see whether the tool masks it.
  StartPlatform(json::object(), {"--fail", "/idm.UserService/CreateUser=store refused pw-secret",
                  "--fail", "/idm.RoleService/CreateRole=no roles today",
                  "--fail", "/idm.UserService/DeleteUser=cannot delete",
                  "--fail", "/idm.ACLService/CreateACL=acl store down",
                  "--fail", "/idm.ACLService/DeleteACL=acl store down",
                  "--fail", "/idm.RoleService/DeleteRole=role store down"});
  // One command with its stdin and what must appear in each stream. An empty out_has or err_has
  // matches anything, since find returns 0 for it.
  struct Case {
    std::vector<std::string> args;
    std::string stdin_data;
    int status;
    std::string out_has, err_has;
  } cases[] = {
      {{"user", "create", "-u", "zed", "-p", "pw-secret"}, "", 1, "", "store refused ***"},
      {{"user", "delete", "-u", "zed"}, "y\n", 1, "", "could not delete zed: "},
      {{"acl", "create", "-n", "N"}, "", 1, "", "acl store down"},
      {{"acl", "delete", "-n", "N"}, "", 1, "", "acl store down"},
      {{"role", "delete", "-u", "R"}, "", 1, "", "role store down"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    RunResult r = ToolWithInput(c.args, c.stdin_data);
    EXPECT_EQ(r.status, c.status) << label << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << label << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << label << r.err;
    // Both searches must miss. npos is the largest size_t, so npos + npos wraps to the same value
    // as 2 * npos, while a hit in either stream gives a different sum.
    EXPECT_EQ(r.out.find("pw-secret") + r.err.find("pw-secret"), 2 * std::string::npos) << label;
  }
  // A failed user creation makes no role.
  EXPECT_TRUE(Sent<idm::CreateRoleRequest>("/idm.RoleService/CreateRole").empty());
}

TEST_F(IdentityTest, ServicesNotRegistered) {
  // A registry with nothing registered in it.
  auto nats = fixtures::NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().Message();
  // Without a platform the usual helpers do not apply, so this sets the registry address and a
  // private config folder itself. It captures nats by reference and dereferences it on each call,
  // which relies on the assertion above.
  auto tool = [&](std::vector<std::string> args) {
    RunOptions opts;
    opts.env["VARLO_REGISTRY_ADDRESS"] = (*nats)->Address();
    opts.env["XDG_CONFIG_HOME"] = home_.path();
    return RunTool(args, opts);
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    bool table;  // prints the header-only table
  } cases[] = {
      {{"user", "search"}, 1, false},
      {{"acl", "search"}, 1, false},
      {{"role", "search", "-u", "*"}, 1, true},
      {{"user", "set-profile", "-u", "x", "--profile", "admin"}, 1, false},
      {{"user", "create", "-u", "x", "-p", "y"}, 1, false},
      {{"acl", "patch-recycle-personal"}, 1, false},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    RunResult r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << label << r.out << r.err;
    // With table set, the header-only border has to appear somewhere in stdout. Otherwise stdout
    // must not begin with it, and a miss (npos) passes. Only the role search prints its empty
    // table even though it fails.
    EXPECT_NE(r.out.find("+----+------+"), c.table ? std::string::npos : 0u) << label << r.out;
    EXPECT_FALSE(r.out.empty() && r.err.empty()) << label << ": the failure is reported";
  }
}

}  // namespace
}  // namespace dorvu::e2e
