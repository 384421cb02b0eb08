/*
 * Runs the loaders against a RecordingClient, which replays queued frames and records what was
 * sent, and ends with the expiry of the users cache. The fixture installs one client through
 * SetClientFactory before each test and removes it afterwards. A test queues answers in
 * recv_frames, or sets an error for the stream or the call, runs a loader and then inspects the
 * recorded streams, messages and calls. Errors stay set until changed, so later steps of a test
 * build on earlier ones.
 */
#include "common/utils/permissions/loaders.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/micro/errors.h"
#include "common/utils/permissions/users_cache.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/recording_client.h"

namespace dorvu::permissions {
namespace {

using fixtures::Frame;
using fixtures::RecordingClient;

class LoadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = std::make_shared<RecordingClient>();
    // Each loader asks the factory for a client and gets this same object, which is how the test
    // can look at its traffic afterwards.
    SetClientFactory([this] { return client_; });
  }
  // The factory holds a bare `this`, so it has to be removed before the fixture is destroyed.
  void TearDown() override { SetClientFactory(nullptr); }

  template <class Rsp, class Rec>
  void Answer(std::initializer_list<Rec> records, void (*set)(Rsp*, const Rec&)) {
    for (const Rec& r : records) {
      Rsp rsp;
      set(&rsp, r);
      client_->recv_frames.push_back(Frame(rsp));
    }
  }
  void Roles(std::initializer_list<idm::Role> roles) {
    // Both template arguments are spelled out because a lambda converts to a plain function
    // pointer only when the parameter type does not have to be deduced from it.
    Answer<idm::SearchRoleResponse, idm::Role>(roles, [](idm::SearchRoleResponse* r, const idm::Role& x) {
      *r->mutable_role() = x;
    });
  }
  template <class M>
  M SentFirst() {
    M m;
    // ASSERT needs a function returning void, so this uses EXPECT and then tests again before
    // front(). With nothing sent, the caller gets a default message and a failed test.
    EXPECT_FALSE(client_->sent.empty());
    if (!client_->sent.empty()) m.ParseFromString(client_->sent.front());
    return m;
  }

  std::shared_ptr<RecordingClient> client_;
  context::Context ctx_ = context::Background();
};

idm::Role Role(const std::string& uuid, const std::string& label = "", bool group = false, bool user = false) {
  idm::Role r;
  r.set_uuid(uuid);
  r.set_label(label);
  r.set_grouprole(group);
  r.set_userrole(user);
  return r;
}

// The label is included because it shows where a record came from: "b/B" is the service's answer,
// "b/own b" would be the user's own copy.
std::vector<std::string> Uuids(const std::vector<idm::Role>& roles) {
  std::vector<std::string> out;
  for (const auto& r : roles) out.push_back(r.uuid() + "/" + r.label());
  return out;
}

TEST_F(LoadersTest, NothingToAskMeansNoCall) {
  EXPECT_TRUE(GetRolesForUser(ctx_, idm::User(), true).empty());
  EXPECT_TRUE(GetACLsForRoles(ctx_, {}, {AclRecycleRoot()}).empty());
  // A role without ACLs flattens to an empty workspace map, which is the third way of having
  // nothing to ask.
  AccessList list = NewAccessList({Role("A")});
  list.Flatten(ctx_);
  EXPECT_TRUE(GetWorkspacesForACLs(ctx_, list).empty());
  EXPECT_TRUE(client_->streams.empty());
  EXPECT_TRUE(client_->calls.empty());
}

TEST_F(LoadersTest, RolesInTheUsersOrder) {
  idm::User user;
  user.set_login("jdoe");
  *user.add_roles() = Role("b", "own b");
  *user.add_roles() = Role("g", "Sales", /*group=*/true);
  *user.add_roles() = Role("u", "", false, /*user=*/true);
  *user.add_roles() = Role("plain", "own plain");
  *user.add_roles() = Role("a", "own a");
  Roles({Role("a", "A"), Role("b", "B"), Role("a", "A2")});  // a later answer replaces an earlier one

  // Without createMissing the missing roles stand as the user's own records.
  EXPECT_EQ(Uuids(GetRolesForUser(ctx_, user, false)),
            (std::vector<std::string>{"b/B", "g/Sales", "u/", "plain/own plain", "a/A2"}));
  ASSERT_EQ(client_->streams.size(), 1u);
  EXPECT_EQ(client_->streams[0].service, "varlo.grpc.role");
  EXPECT_EQ(client_->streams[0].endpoint, "RoleService.SearchRole");
  auto q = SentFirst<idm::SearchRoleRequest>().query();
  ASSERT_EQ(q.subqueries_size(), 1);
  idm::RoleSingleQuery single;
  ASSERT_TRUE(q.subqueries(0).UnpackTo(&single));
  // All five uuids travel in one sub-query of one search, in the user's order, including those the
  // service will not know.
  EXPECT_EQ(std::vector<std::string>(single.uuid().begin(), single.uuid().end()),
            (std::vector<std::string>{"b", "g", "u", "plain", "a"}));
  EXPECT_TRUE(client_->calls.empty());
  EXPECT_EQ(client_->closes, 1);

  // With createMissing the group and user roles are created.
  client_->sent.clear();
  idm::CreateRoleResponse created;
  *created.mutable_role() = Role("made", "by the service");
  // This one canned reply serves every creation, which is why "made" appears twice in the result:
  // once in the place of g and once in that of u.
  client_->response = Frame(created);
  Roles({Role("a", "A"), Role("b", "B")});
  std::vector<idm::Role> got = GetRolesForUser(ctx_, user, true);
  // Only g and u are created. "plain" is missing as well but has neither flag, so it stays the
  // user's own record.
  ASSERT_EQ(client_->calls.size(), 2u);
  idm::CreateRoleRequest first, second;
  first.ParseFromString(client_->calls[0].body_frame);
  second.ParseFromString(client_->calls[1].body_frame);
  EXPECT_EQ(first.role().label(), "Group Sales");
  EXPECT_TRUE(first.role().grouprole());
  EXPECT_EQ(first.role().uuid(), "g");
  // A user role is named after the login; the role's own label is empty here and is not used.
  EXPECT_EQ(second.role().label(), "User jdoe");
  EXPECT_TRUE(second.role().userrole());
  EXPECT_EQ(Uuids(got), (std::vector<std::string>{"b/B", "made/by the service", "made/by the service",
                                                    "plain/own plain", "a/A"}));

  // A failed creation leaves the role out.
  client_->call_error = micro::InternalServerError("role", "down");
  Roles({Role("a", "A")});
  // b, plain and a are left: b and plain do not qualify for creation, so the error touches only g
  // and u.
  EXPECT_EQ(GetRolesForUser(ctx_, user, true).size(), 3u);
}

TEST_F(LoadersTest, AclQueryAndBrokenStreams) {
  idm::ACL acl;
  acl.set_nodeid("n");
  idm::SearchACLResponse rsp;
  *rsp.mutable_acl() = acl;
  client_->recv_frames = {Frame(rsp), Frame(rsp)};
  idm::ACLAction read;
  read.set_name("read");
  read.set_value("1");
  // Two equal answers give two entries: the loader does not remove duplicates.
  EXPECT_EQ(GetACLsForRoles(ctx_, {Role("r1"), Role("r2")}, {read, AclRecycleRoot()}).size(), 2u);
  auto q = SentFirst<idm::SearchACLRequest>().query();
  EXPECT_EQ(q.operation(), service::AND);
  ASSERT_EQ(q.subqueries_size(), 2);
  idm::ACLSingleQuery actions, roles;
  ASSERT_TRUE(q.subqueries(0).UnpackTo(&actions));
  ASSERT_TRUE(q.subqueries(1).UnpackTo(&roles));
  ASSERT_EQ(actions.actions_size(), 2);
  EXPECT_EQ(actions.actions(1).name(), "recycle_root");
  // Each sub-query carries one condition only, so it is the AND above that ties roles and actions
  // together.
  EXPECT_EQ(actions.roleids_size(), 0);
  EXPECT_EQ(std::vector<std::string>(roles.roleids().begin(), roles.roleids().end()),
            (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(roles.actions_size(), 0);
  EXPECT_EQ(client_->streams[0].service, "varlo.grpc.acl");

  // A whole answer is no failure.
  Error failure;
  client_->recv_frames = {Frame(rsp)};
  EXPECT_EQ(GetACLsForRoles(ctx_, {Role("r1")}, {read}, &failure).size(), 1u);
  EXPECT_FALSE(failure);

  // A stream that breaks part-way gives nothing: a partial list could lose a
  // deny. The caller that asks is told of the failure.
  client_->recv_frames = {Frame(rsp)};
  // The stream delivers the queued frame first and this error in place of a normal end, so one
  // good ACL has been read when it breaks.
  client_->recv_end = micro::InternalServerError("acl", "connection reset");
  EXPECT_TRUE(GetACLsForRoles(ctx_, {Role("r1")}, {read}, &failure).empty());
  EXPECT_NE(failure.Message().find("connection reset"), std::string::npos) << failure.Message();
  idm::SearchRoleResponse role;
  *role.mutable_role() = Role("r1", "R1");
  // recv_end is still set, so the role search breaks after its first answer too.
  client_->recv_frames = {Frame(role)};
  idm::User user;
  *user.add_roles() = Role("r1");
  // Without the reset the error from the ACL search would still be there and the check below would
  // prove nothing.
  failure = Error();
  EXPECT_TRUE(GetRolesForUser(ctx_, user, false, &failure).empty());
  EXPECT_TRUE(failure);

  // A search that cannot be opened gives nothing either; the first failure is
  // the one kept.
  client_->stream_error = micro::InternalServerError("acl", "down");
  // Leaving `failure` out must work on the error path as well.
  EXPECT_TRUE(GetACLsForRoles(ctx_, {Role("r1")}, {read}).empty());
  EXPECT_TRUE(GetACLsForRoles(ctx_, {Role("r1")}, {read}, &failure).empty());
  // The text is still that of the broken role stream; the later "down" did not replace it.
  EXPECT_NE(failure.Message().find("connection reset"), std::string::npos) << failure.Message();
}

TEST_F(LoadersTest, WorkspacesGetTheirReachableRoots) {
  AccessList list = NewAccessList({Role("A")});
  idm::ACL a;
  a.set_roleid("A");
  a.mutable_action()->set_name("read");
  a.set_workspaceid("ws1");
  // One ACL record is reused with a different node each time, giving ws1 the two reachable roots B
  // and C.
  for (const char* node : {"B", "C"}) {
    a.set_nodeid(node);
    list.Append({a});
  }
  list.Flatten(ctx_);
  idm::Workspace ws;
  ws.set_uuid("ws1");
  ws.add_rootuuids("A0");
  idm::SearchWorkspaceResponse rsp;
  *rsp.mutable_workspace() = ws;
  client_->recv_frames = {Frame(rsp)};
  auto got = GetWorkspacesForACLs(ctx_, list);
  ASSERT_EQ(got.size(), 1u);
  // A0 from the service's record plus B and C from the list; the record's own root keeps the first
  // place.
  ASSERT_EQ(got[0].rootuuids_size(), 3);
  EXPECT_EQ(got[0].rootuuids(0), "A0");
  EXPECT_EQ(client_->streams[0].service, "varlo.grpc.workspace");
  idm::WorkspaceSingleQuery q;
  ASSERT_TRUE(SentFirst<idm::SearchWorkspaceRequest>().query().subqueries(0).UnpackTo(&q));
  EXPECT_EQ(q.uuid(), "ws1");

  // A broken stream is a failed search, never the end of the list.
  Error failure;
  client_->recv_frames = {Frame(rsp)};
  client_->recv_end = micro::InternalServerError("workspace", "connection reset");
  EXPECT_TRUE(GetWorkspacesForACLs(ctx_, list, &failure).empty());
  EXPECT_NE(failure.Message().find("connection reset"), std::string::npos) << failure.Message();
  // Reset so that "down" can be recorded, since the first failure would otherwise be kept.
  failure = Error();
  client_->stream_error = micro::InternalServerError("workspace", "down");
  EXPECT_TRUE(GetWorkspacesForACLs(ctx_, list, &failure).empty());
  EXPECT_NE(failure.Message().find("down"), std::string::npos) << failure.Message();
}

TEST(UsersCacheTest, EntriesExpireAndAreSwept) {
  using namespace std::chrono_literals;
  ExpiringUsersCache cache(20ms, 5ms);
  idm::User u;
  u.set_login("x");
  cache.Put("x", u);
  ASSERT_TRUE(cache.Get("x"));
  EXPECT_EQ(cache.Get("x")->login(), "x");
  // Size also counts expired entries, so reaching 0 proves that the sweeper removed the entry,
  // which Get alone would not show. The loop polls for about a second at most, 200 times 5 ms,
  // instead of relying on one fixed delay.
  for (int i = 0; i < 200 && cache.Size() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_FALSE(cache.Get("x"));
}

}  // namespace
}  // namespace dorvu::permissions
