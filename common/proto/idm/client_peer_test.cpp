// The identity stubs against a fake peer served by the RPC layer, found
// through the in-process registry or the NATS registry on a real nats-server:
// method paths, the first stream frame, the default service name, error
// records.
#include <gtest/gtest.h>

#include "common/micro/client.h"
#include "common/micro/errors.h"
#include "common/micro/registry/nats/nats.h"
#include "common/proto/idm/client.h"
#include "common/proto/service/any.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/nats_server.h"

namespace {

using dorvu::context::Background;
using dorvu::fixtures::FakePeer;
using dorvu::fixtures::Frame;
using dorvu::fixtures::NatsServer;
using dorvu::fixtures::Reply;
using dorvu::fixtures::Shape;

// SearchUser through a stub named "" (so "idm") on `client`, against a peer
// serving "idm": the method path, the caller's request as the only request
// frame, the answers, then the end of the stream.
void SearchUserReachesThePeer(FakePeer& peer, std::shared_ptr<dorvu::micro::Client> client) {
  idm::SearchUserResponse alice, bob;
  alice.mutable_user()->set_login("alice");
  bob.mutable_user()->set_login("bob");
  peer.Script("/idm.UserService/SearchUser", Shape::kServerStream, Reply{{Frame(alice), Frame(bob)}, dorvu::Error()});

  idm::SearchUserRequest req;
  idm::UserSingleQuery usq;
  usq.set_login("alice");
  svc::AddSubQuery(req.mutable_query(), usq);
  auto stub = idm::NewUserServiceClient("", std::move(client));
  auto stream = stub->SearchUser(Background(), req);
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  for (const char* login : {"alice", "bob"}) {
    auto got = (*stream)->Recv();
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(got->user().login(), login);
  }
  auto end = (*stream)->Recv();
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(dorvu::IsEof(end.error())) << end.error().Message();
  EXPECT_FALSE((*stream)->Close());

  auto calls = peer.CallsTo("/idm.UserService/SearchUser");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].frames.size(), 1u);
  EXPECT_EQ(calls[0].frames[0], Frame(req));
}

TEST(IdmClientPeer, SearchUserThroughTheDefaultNameAndClient) {
  auto peer = FakePeer::Start({"idm"});
  ASSERT_TRUE(peer.ok()) << peer.error().Message();
  SearchUserReachesThePeer(**peer, nullptr);  // the framework's default client and registry
}

TEST(IdmClientPeer, SearchUserOverNats) {
  auto nats = NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().Message();
  auto reg = std::make_shared<dorvu::micro::registry::nats::NatsRegistry>(std::vector<std::string>{(*nats)->Url()});
  auto peer = FakePeer::Start({"idm"}, reg);
  ASSERT_TRUE(peer.ok()) << peer.error().Message();
  SearchUserReachesThePeer(**peer, dorvu::micro::NewGrpcClient({dorvu::micro::Registry(reg)}));
  EXPECT_FALSE((*peer)->Stop());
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
