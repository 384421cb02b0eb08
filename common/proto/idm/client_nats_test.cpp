// SearchUser end to end: a fake user service registered on a real
// nats-server, found through the NATS registry under the default name "idm".
#include <gtest/gtest.h>

#include "common/micro/client.h"
#include "common/micro/registry/nats/nats.h"
#include "common/proto/idm/client.h"
#include "common/proto/service/any.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/nats_server.h"

namespace {

using dorvu::fixtures::FakePeer;
using dorvu::fixtures::Frame;
using dorvu::fixtures::NatsServer;
using dorvu::fixtures::Reply;
using dorvu::fixtures::Shape;

TEST(IdmClientNats, SearchUserReachesTheUserService) {
  // Declared first and so destroyed last: the registry, the peer and the stream below all depend
  // on this server.
  auto nats = NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().Message();
  // One registry object serves both sides: the peer registers in it and the client looks the
  // service up in it.
  auto reg = std::make_shared<dorvu::micro::registry::nats::NatsRegistry>(
      std::vector<std::string>{(*nats)->Url()});
  auto peer = FakePeer::Start({"idm"}, reg);
  ASSERT_TRUE(peer.ok()) << peer.error().Message();
  idm::SearchUserResponse alice;
  alice.mutable_user()->set_login("alice");
  (*peer)->Script("/idm.UserService/SearchUser", Shape::kServerStream, Reply{{Frame(alice)}, dorvu::Error()});

  idm::SearchUserRequest req;
  idm::UserSingleQuery usq;
  usq.set_login("alice");
  svc::AddSubQuery(req.mutable_query(), usq);
  auto stub = idm::NewUserServiceClient("", dorvu::micro::NewGrpcClient({dorvu::micro::Registry(reg)}));
  auto stream = stub->SearchUser(dorvu::context::Background(), req);
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  auto first = (*stream)->Recv();
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(first->user().login(), "alice");
  // One frame was scripted, so the second Recv meets the end of the stream, which arrives as an
  // error value and makes ok() false.
  auto end = (*stream)->Recv();
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(dorvu::IsEof(end.error())) << end.error().Message();
  // Close gives an error object that tests true on failure, so false means that it succeeded.
  EXPECT_FALSE((*stream)->Close());

  auto calls = (*peer)->CallsTo("/idm.UserService/SearchUser");
  ASSERT_EQ(calls.size(), 1u);
  // Exactly one frame is expected: the empty request that opens the stream must not reach the peer
  // as a message of its own.
  ASSERT_EQ(calls[0].frames.size(), 1u);
  EXPECT_EQ(calls[0].frames[0], Frame(req));
  EXPECT_FALSE((*peer)->Stop());
}

}  // namespace
