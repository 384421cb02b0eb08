// The identity stubs against a recording client: service names, endpoints,
// the shapes of unary, server-stream and bidirectional calls, errors passed up
// unchanged.
#include "common/proto/idm/client.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "common/proto/service/any.h"
#include "tests/fixtures/recording_client.h"

namespace {

using dorvu::fixtures::RecordingClient;

// The context is built on the first call and not deleted, so the returned reference stays valid
// until the process ends, whatever the order in which other static objects are destroyed.
const dorvu::context::Context& Ctx() {
  static const auto* ctx = new dorvu::context::Context(dorvu::context::Background());
  return *ctx;
}

// Each table row runs twice against one recorder, first with no error set and then with call_error
// set, so the success and failure paths of a method go through the same lambda.
TEST(IdmClient, UnaryEndpoints) {
  struct Case {
    const char* endpoint;
    const char* body_type;
    // Reduces every method to its error, which lets calls with different response types share one
    // table.
    std::function<dorvu::Error(RecordingClient&)> call;
  };
  // These helpers build a new stub for each call. shared_from_this() needs the recorder to be
  // owned by a shared_ptr already, so the loop below creates it with make_shared; a recorder on
  // the stack would make it throw std::bad_weak_ptr.
  auto role = [](RecordingClient& c) { return idm::NewRoleServiceClient("varlo.grpc.role", c.shared_from_this()); };
  auto user = [](RecordingClient& c) { return idm::NewUserServiceClient("varlo.grpc.user", c.shared_from_this()); };
  auto ws = [](RecordingClient& c) {
    return idm::NewWorkspaceServiceClient("varlo.grpc.workspace", c.shared_from_this());
  };
  auto acl = [](RecordingClient& c) { return idm::NewACLServiceClient("varlo.grpc.acl", c.shared_from_this()); };
  // The lambdas capture the stub helpers by reference, so the table must not outlive this test
  // body. CountUser is the row where method and request names differ: it takes a
  // SearchUserRequest.
  const Case cases[] = {
      {"RoleService.CreateRole", "idm.CreateRoleRequest",
       [&](RecordingClient& c) { return role(c)->CreateRole(Ctx(), {}).error(); }},
      {"RoleService.DeleteRole", "idm.DeleteRoleRequest",
       [&](RecordingClient& c) { return role(c)->DeleteRole(Ctx(), {}).error(); }},
      {"UserService.BindUser", "idm.BindUserRequest",
       [&](RecordingClient& c) { return user(c)->BindUser(Ctx(), {}).error(); }},
      {"UserService.CountUser", "idm.SearchUserRequest",
       [&](RecordingClient& c) { return user(c)->CountUser(Ctx(), {}).error(); }},
      {"UserService.CreateUser", "idm.CreateUserRequest",
       [&](RecordingClient& c) { return user(c)->CreateUser(Ctx(), {}).error(); }},
      {"UserService.DeleteUser", "idm.DeleteUserRequest",
       [&](RecordingClient& c) { return user(c)->DeleteUser(Ctx(), {}).error(); }},
      {"WorkspaceService.CreateWorkspace", "idm.CreateWorkspaceRequest",
       [&](RecordingClient& c) { return ws(c)->CreateWorkspace(Ctx(), {}).error(); }},
      {"WorkspaceService.DeleteWorkspace", "idm.DeleteWorkspaceRequest",
       [&](RecordingClient& c) { return ws(c)->DeleteWorkspace(Ctx(), {}).error(); }},
      {"ACLService.CreateACL", "idm.CreateACLRequest",
       [&](RecordingClient& c) { return acl(c)->CreateACL(Ctx(), {}).error(); }},
      {"ACLService.DeleteACL", "idm.DeleteACLRequest",
       [&](RecordingClient& c) { return acl(c)->DeleteACL(Ctx(), {}).error(); }},
  };
  const std::map<std::string, std::string> names = {
      {"Role", "varlo.grpc.role"}, {"User", "varlo.grpc.user"}, {"Workspace", "varlo.grpc.workspace"},
      {"ACL", "varlo.grpc.acl"}};
  for (const Case& c : cases) {
    // A new recorder for each row keeps calls[0] the call of that row.
    auto rc = std::make_shared<RecordingClient>();
    EXPECT_FALSE(c.call(*rc)) << c.endpoint;
    // Fatal, because the next lines index calls[0] and would read past the end of an empty vector.
    ASSERT_EQ(rc->calls.size(), 1u) << c.endpoint;
    EXPECT_EQ(rc->calls[0].endpoint, c.endpoint);
    EXPECT_EQ(rc->calls[0].body_type, c.body_type);
    // Cuts the endpoint at "Service.": "RoleService.CreateRole" finds it at position 4 and leaves
    // "Role", which maps to "varlo.grpc.role". A row for a further service needs its prefix in
    // names too, as at() throws on a missing key.
    const std::string prefix = std::string(c.endpoint).substr(0, std::string(c.endpoint).find("Service."));
    EXPECT_EQ(rc->calls[0].service, names.at(prefix)) << c.endpoint;
    EXPECT_TRUE(rc->streams.empty());

    // A failed call gives the framework's error unchanged and no response.
    rc->call_error = dorvu::Error::New("boom");
    // This second call adds to the same recorder, so the checks on calls.size() and calls[0] have
    // to come before it.
    dorvu::Error e = c.call(*rc);
    EXPECT_TRUE(e.Is(rc->call_error)) << c.endpoint;
  }
}

// Covers the payload in both directions: the recorder's response bytes must come back decoded, and
// the request must arrive as its own serialized bytes.
TEST(IdmClient, CreateAndCountAnswers) {
  auto rc = std::make_shared<RecordingClient>();
  idm::CountUserResponse count;
  count.set_count(7);
  rc->response = count.SerializeAsString();
  auto user = idm::NewUserServiceClient("varlo.grpc.user", rc);
  idm::SearchUserRequest req;
  // mutable_query() marks Query as present, so the request serializes to a non-empty string and
  // the body_frame comparison below can't pass on two empty strings.
  svc::AddSubQuery(req.mutable_query(), idm::UserSingleQuery());
  auto got = user->CountUser(Ctx(), req);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->count(), 7);
  EXPECT_EQ(rc->calls[0].body_frame, req.SerializeAsString());

  // The role call gets its own recorder because response holds the bytes of one message, and those
  // set above belong to a CountUserResponse.
  auto role_rc = std::make_shared<RecordingClient>();
  idm::CreateRoleResponse created;
  created.mutable_role()->set_uuid("r1");
  role_rc->response = created.SerializeAsString();
  auto role = idm::NewRoleServiceClient("varlo.grpc.role", role_rc);
  auto r = role->CreateRole(Ctx(), {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->role().uuid(), "r1");
  EXPECT_EQ(role_rc->calls[0].service, "varlo.grpc.role");
}

// An empty service name falls back to "idm", the proto package, for all four stubs. They share one
// recorder, so their calls add up to 4.
TEST(IdmClient, EmptyNameMeansThePackage) {
  auto rc = std::make_shared<RecordingClient>();
  EXPECT_TRUE(idm::NewUserServiceClient("", rc)->DeleteUser(Ctx(), {}).ok());
  EXPECT_TRUE(idm::NewRoleServiceClient("", rc)->DeleteRole(Ctx(), {}).ok());
  EXPECT_TRUE(idm::NewWorkspaceServiceClient("", rc)->DeleteWorkspace(Ctx(), {}).ok());
  EXPECT_TRUE(idm::NewACLServiceClient("", rc)->DeleteACL(Ctx(), {}).ok());
  ASSERT_EQ(rc->calls.size(), 4u);
  for (const auto& call : rc->calls) EXPECT_EQ(call.service, "idm");
}

// Follows one SearchRole stream from opening to Close in detail, then checks the other three
// searches by table, including a failed open and a failed first send.
TEST(IdmClient, SearchesSendTheRequestAsTheFirstFrame) {
  idm::SearchRoleRequest role_req;
  idm::RoleSingleQuery rsq;
  rsq.add_uuid("r1");
  svc::AddSubQuery(role_req.mutable_query(), rsq);
  idm::SearchRoleResponse a, b;
  a.mutable_role()->set_uuid("r1");
  b.mutable_role()->set_uuid("r2");

  auto rc = std::make_shared<RecordingClient>();
  // Two queued frames serve exactly two Recv calls; the third Recv below then meets the end of the
  // stream.
  rc->recv_frames = {a.SerializeAsString(), b.SerializeAsString()};
  // The stub is a temporary that the test lets go of at the end of this statement, so the stream
  // has to keep working without the caller holding the stub.
  auto stream = idm::NewRoleServiceClient("varlo.grpc.role", rc)->SearchRole(Ctx(), role_req);
  ASSERT_TRUE(stream.ok());
  ASSERT_EQ(rc->streams.size(), 1u);
  EXPECT_EQ(rc->streams[0].endpoint, "RoleService.SearchRole");
  EXPECT_EQ(rc->streams[0].body_type, "idm.SearchRoleRequest");
  EXPECT_EQ(rc->streams[0].body_frame, "");  // opened with an empty request
  ASSERT_EQ(rc->sent.size(), 1u);
  // The query travels here, as the first sent frame, and not in the opening request. A stub that
  // put it in the opening body would leave the peer waiting for a frame.
  EXPECT_EQ(rc->sent[0], role_req.SerializeAsString());
  EXPECT_EQ((*stream)->Recv()->role().uuid(), "r1");
  EXPECT_EQ((*stream)->Recv()->role().uuid(), "r2");
  // The end of the stream comes as an error that IsEof recognises, so a read loop must tell it
  // apart from a real failure before reporting it.
  auto end = (*stream)->Recv();
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(dorvu::IsEof(end.error()));
  EXPECT_FALSE((*stream)->Close());
  // One close in total: reading to the end adds none of its own, and the caller's Close accounts
  // for the one recorded.
  EXPECT_EQ(rc->closes, 1);

  struct Case {
    const char* endpoint;
    const char* body_type;
    // Only ok() leaves the lambda; the stream itself is dropped when the lambda returns.
    std::function<bool(std::shared_ptr<RecordingClient>)> open;  // true when a stream came back
  };
  const Case searches[] = {
      {"UserService.SearchUser", "idm.SearchUserRequest",
       [](auto c) { return idm::NewUserServiceClient("u", c)->SearchUser(Ctx(), {}).ok(); }},
      {"WorkspaceService.SearchWorkspace", "idm.SearchWorkspaceRequest",
       [](auto c) { return idm::NewWorkspaceServiceClient("w", c)->SearchWorkspace(Ctx(), {}).ok(); }},
      {"ACLService.SearchACL", "idm.SearchACLRequest",
       [](auto c) { return idm::NewACLServiceClient("a", c)->SearchACL(Ctx(), {}).ok(); }},
  };
  for (const Case& c : searches) {
    auto ok_rc = std::make_shared<RecordingClient>();
    EXPECT_TRUE(c.open(ok_rc)) << c.endpoint;
    ASSERT_EQ(ok_rc->streams.size(), 1u);
    EXPECT_EQ(ok_rc->streams[0].endpoint, c.endpoint);
    EXPECT_EQ(ok_rc->streams[0].body_type, c.body_type);
    EXPECT_EQ(ok_rc->sent.size(), 1u) << c.endpoint;

    // No stream when the first frame cannot be sent, nor when opening fails.
    auto send_fails = std::make_shared<RecordingClient>();
    // Opening succeeds here and sending the request fails, so the search must turn an already
    // opened stream into an error result.
    send_fails->send_error = dorvu::Error::New("send failed");
    EXPECT_FALSE(c.open(send_fails)) << c.endpoint;
    auto open_fails = std::make_shared<RecordingClient>();
    open_fails->stream_error = dorvu::Error::New("no peer");
    EXPECT_FALSE(c.open(open_fails)) << c.endpoint;
    // After a failed open no send is attempted.
    EXPECT_TRUE(open_fails->sent.empty());
  }

  // The table's open lambda returns just a bool, so the identity of the error is checked
  // separately here, on SearchACL.
  auto send_fails = std::make_shared<RecordingClient>();
  send_fails->send_error = dorvu::Error::New("send failed");
  auto failed = idm::NewACLServiceClient("varlo.grpc.acl", send_fails)->SearchACL(Ctx(), {});
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Is(send_fails->send_error));
}

// Opens a bidirectional stream with `open`, checks that nothing was sent,
// then sends one request with Limit 1.
template <class Req, class Open>
void OpenThenSend(const std::shared_ptr<RecordingClient>& c, Open open) {
  auto s = open(c);
  // In a helper, ASSERT_TRUE returns from the helper only and the caller runs on. The caller's own
  // check for one sent frame then fails as well, so a stream that did not open can't pass.
  ASSERT_TRUE(s.ok());
  // This is the difference from a search, which has already sent its request by the time the
  // stream is returned.
  EXPECT_TRUE(c->sent.empty());
  Req req;
  req.mutable_query()->set_limit(1);
  EXPECT_FALSE((*s)->Send(req));
}

TEST(IdmClient, BidirectionalStreamsSendNothingUntilSend) {
  struct Case {
    const char* endpoint;
    const char* body_type;
    std::function<void(std::shared_ptr<RecordingClient>)> run;
  };
  const Case cases[] = {
      {"RoleService.StreamRole", "idm.SearchRoleRequest",
       [](auto c) {
         // Req can't be deduced from the arguments, so it is named explicitly; Open is deduced
         // from the lambda.
         OpenThenSend<idm::SearchRoleRequest>(c, [](auto cl) { return idm::NewRoleServiceClient("r", cl)->StreamRole(Ctx()); });
       }},
      {"UserService.StreamUser", "idm.SearchUserRequest",
       [](auto c) {
         OpenThenSend<idm::SearchUserRequest>(c, [](auto cl) { return idm::NewUserServiceClient("u", cl)->StreamUser(Ctx()); });
       }},
      {"WorkspaceService.StreamWorkspace", "idm.SearchWorkspaceRequest",
       [](auto c) {
         OpenThenSend<idm::SearchWorkspaceRequest>(
             c, [](auto cl) { return idm::NewWorkspaceServiceClient("w", cl)->StreamWorkspace(Ctx()); });
       }},
      {"ACLService.StreamACL", "idm.SearchACLRequest",
       [](auto c) {
         OpenThenSend<idm::SearchACLRequest>(c, [](auto cl) { return idm::NewACLServiceClient("a", cl)->StreamACL(Ctx()); });
       }},
  };
  for (const Case& c : cases) {
    auto rc = std::make_shared<RecordingClient>();
    c.run(rc);
    ASSERT_EQ(rc->streams.size(), 1u);
    EXPECT_EQ(rc->streams[0].endpoint, c.endpoint);
    EXPECT_EQ(rc->streams[0].body_type, c.body_type);
    EXPECT_EQ(rc->streams[0].body_frame, "");
    ASSERT_EQ(rc->sent.size(), 1u) << c.endpoint;
    // One expected string fits all four request types because each has its query at field 1. 0x0a
    // is field 1 with a length, 0x02 the length, 0x28 field 5 as a varint (5*8+0) and 0x01 the
    // limit.
    EXPECT_EQ(rc->sent[0], std::string("\x0a\x02\x28\x01", 4)) << c.endpoint;
  }
}

}  // namespace
