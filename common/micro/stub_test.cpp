/*
 * Drives the stub helpers against a client that records what it is handed and answers from preset
 * fields, so no network is needed. The tests check both directions: what reached the client and
 * what came back to the caller. Failures are switched on by setting an error field after the
 * successful part of a test.
 */
#include "common/micro/stub.h"

#include <gtest/gtest.h>

#include "tests/fixtures/proto/echo.pb.h"
#include "tests/fixtures/recording_client.h"

namespace dorvu::micro {
namespace {

using context::Background;
using fixtures::RecordingClient;

// GoogleTest builds a new fixture for each test, so calls recorded and errors set in one test
// never reach another.
class StubTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingClient> c = std::make_shared<RecordingClient>();
  echo::EchoRequest req;
  void SetUp() override { req.set_text("real"); }
};

TEST_F(StubTest, UnaryGivesTheResponseOrNothing) {
  echo::EchoResponse want;
  want.set_text("ok");
  c->response = want.SerializeAsString();
  auto r = UnaryCall<echo::EchoResponse>(*c, "svc", "Echo.Say", Background(), req);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->text(), "ok");
  ASSERT_EQ(c->calls.size(), 1u);
  EXPECT_EQ(c->calls[0].service, "svc");
  EXPECT_EQ(c->calls[0].endpoint, "Echo.Say");
  EXPECT_EQ(c->calls[0].body_frame, req.SerializeAsString());

  c->call_error = Error::New("down");
  auto failed = UnaryCall<echo::EchoResponse>(*c, "svc", "Echo.Say", Background(), req);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Is(c->call_error));
}

TEST_F(StubTest, ServerStreamOpensWithAnEmptyBodyAndSendsTheRequestFirst) {
  echo::EchoResponse a, b;
  a.set_index(1);
  b.set_index(2);
  c->recv_frames = {a.SerializeAsString(), b.SerializeAsString()};
  auto s = ServerStreamCall<echo::EchoRequest, echo::EchoResponse>(*c, "svc", "Echo.List", Background(), req);
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(c->streams.size(), 1u);
  EXPECT_EQ(c->streams[0].body_type, "echo.EchoRequest");
  EXPECT_EQ(c->streams[0].body_frame, "");  // an empty request message
  // The helper itself sent this frame before it returned; the test has not used the stream yet.
  ASSERT_EQ(c->sent.size(), 1u);
  EXPECT_EQ(c->sent[0], req.SerializeAsString());

  auto first = (*s)->Recv();
  auto second = (*s)->Recv();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->index(), 1);  // untouched by the second receive
  EXPECT_EQ(second->index(), 2);
  // Two frames were preset, so the third receive meets the end of the stream, which arrives as an
  // error and not as an empty message.
  EXPECT_TRUE(IsEof((*s)->Recv().error()));
  EXPECT_FALSE((*s)->Close());
  EXPECT_EQ(c->closes, 1);

  // A failed first send gives its error and no stream.
  c->send_error = Error::New("send failed");
  // The stream still opens here; the error comes from the Send inside the helper, which returns
  // before a wrapper is built.
  auto failed = ServerStreamCall<echo::EchoRequest, echo::EchoResponse>(*c, "svc", "Echo.List", Background(), req);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Is(c->send_error));
}

TEST_F(StubTest, StreamsOfRequestsSendNothingUntilAsked) {
  auto bi = BidiStreamCall<echo::EchoRequest, echo::EchoResponse>(*c, "svc", "Echo.Chat", Background());
  auto cs = ClientStreamCall<echo::EchoRequest>(*c, "svc", "Echo.Sum", Background());
  ASSERT_TRUE(bi.ok() && cs.ok());
  EXPECT_TRUE(c->sent.empty());
  ASSERT_FALSE((*bi)->Send(req));
  ASSERT_FALSE((*cs)->SendMsg(req));
  // One list collects the frames of both streams, and Send and SendMsg end in the same call on the
  // underlying stream, hence 2.
  EXPECT_EQ(c->sent.size(), 2u);

  c->stream_error = Error::New("no stream");
  auto failed = BidiStreamCall<echo::EchoRequest, echo::EchoResponse>(*c, "svc", "Echo.Chat", Background());
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Is(c->stream_error));
}

TEST(StubDefaultsTest, EmptyNameFallsBackToThePackage) {
  EXPECT_EQ(ServiceNameOr("", "tree"), "tree");
  EXPECT_EQ(ServiceNameOr("varlo.grpc.tree", "tree"), "varlo.grpc.tree");
  auto given = std::make_shared<RecordingClient>();
  EXPECT_EQ(ClientOrDefault(given), given);
  EXPECT_NE(ClientOrDefault(nullptr), nullptr);
}

}  // namespace
}  // namespace dorvu::micro
