// The identity stubs against a fake peer served by the RPC layer: method
// paths, the first stream frame, the default service name, error records.
#include <gtest/gtest.h>

#include "common/micro/errors.h"
#include "common/proto/idm/client.h"
#include "common/proto/service/any.h"
#include "tests/fixtures/fake_peer.h"

namespace {

using dorvu::context::Background;
using dorvu::fixtures::FakePeer;
using dorvu::fixtures::Frame;
using dorvu::fixtures::Reply;
using dorvu::fixtures::Shape;

TEST(IdmClientPeer, SearchUserThroughTheDefaultNameAndClient) {
  auto peer = FakePeer::Start({"idm"});
  ASSERT_TRUE(peer.ok()) << peer.error().Message();
  idm::SearchUserResponse alice, bob;
  alice.mutable_user()->set_login("alice");
  bob.mutable_user()->set_login("bob");
  (*peer)->Script("/idm.UserService/SearchUser", Shape::kServerStream,
                  Reply{{Frame(alice), Frame(bob)}, dorvu::Error()});

  idm::SearchUserRequest req;
  idm::UserSingleQuery usq;
  usq.set_login("alice");
  svc::AddSubQuery(req.mutable_query(), usq);
  auto stub = idm::NewUserServiceClient("", nullptr);
  auto stream = stub->SearchUser(Background(), req);
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  auto first = (*stream)->Recv();
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(first->user().login(), "alice");
  auto second = (*stream)->Recv();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->user().login(), "bob");
  auto end = (*stream)->Recv();
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(dorvu::IsEof(end.error())) << end.error().Message();
  EXPECT_FALSE((*stream)->Close());

  auto calls = (*peer)->CallsTo("/idm.UserService/SearchUser");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].frames.size(), 1u);
  EXPECT_EQ(calls[0].frames[0], Frame(req));
}

TEST(IdmClientPeer, UnaryCallsAndErrorRecords) {
  auto peer = FakePeer::Start({"varlo.grpc.role"});
  ASSERT_TRUE(peer.ok()) << peer.error().Message();
  idm::CreateRoleResponse created;
  created.mutable_role()->set_uuid("r1");
  (*peer)->Script("/idm.RoleService/CreateRole", Shape::kUnary, Reply{{Frame(created)}, dorvu::Error()});

  auto stub = idm::NewRoleServiceClient("varlo.grpc.role", nullptr);
  idm::CreateRoleRequest req;
  req.mutable_role()->set_label("Admins");
  auto got = stub->CreateRole(Background(), req);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(got->role().uuid(), "r1");
  auto calls = (*peer)->CallsTo("/idm.RoleService/CreateRole");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].frames.at(0), Frame(req));

  // A method the peer does not serve answers with its error record, passed up unchanged.
  auto deleted = stub->DeleteRole(Background(), {});
  ASSERT_FALSE(deleted.ok());
  const auto* record = deleted.error().As<dorvu::micro::ErrorRecord>();
  ASSERT_NE(record, nullptr) << deleted.error().Message();
  EXPECT_EQ(record->code(), 501);
  EXPECT_EQ((*peer)->CallsTo("/idm.RoleService/DeleteRole").size(), 1u);
}

}  // namespace
