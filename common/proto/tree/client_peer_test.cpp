// The stubs against a fake data-tree service found through a real nats-server
// registry and called over the real transport: what the service receives on
// each stream, and how the end of a stream differs from a failure.
#include <gtest/gtest.h>

#include "common/micro/errors.h"
#include "common/micro/registry/nats/nats.h"
#include "common/proto/tree/client.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/nats_server.h"

namespace tree {
namespace {

using dorvu::Error;
using dorvu::fixtures::Decode;
using dorvu::fixtures::FakePeer;
using dorvu::fixtures::Frame;
using dorvu::fixtures::Reply;
using dorvu::fixtures::Shape;

// The fake peer registers under this name and the stubs look it up, so both sides must use the
// same text or discovery finds nothing.
constexpr const char* kTree = "varlo.grpc.tree";

Node NodeAt(const std::string& path) {
  Node n;
  n.set_path(path);
  return n;
}

// Wires a caller to a service the way a deployment would: the server starts first, the peer
// registers in it, and the client then resolves names through a second registry at the same
// address. A failed assertion in SetUp returns early and leaves the later members null.
class TreePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto n = dorvu::fixtures::NatsServer::Start();
    ASSERT_TRUE(n.ok()) << n.error().Message();
    bus = std::move(*n);
    // The service and the caller each have a registry of their own, as two
    // processes would.
    auto p = FakePeer::Start({kTree}, dorvu::micro::registry::nats::NewRegistry({bus->Address()}));
    ASSERT_TRUE(p.ok()) << p.error().Message();
    peer = std::move(*p);
    client = dorvu::micro::NewGrpcClient(
        {dorvu::micro::Registry(dorvu::micro::registry::nats::NewRegistry({bus->Address()}))});
  }
  void TearDown() override {
    // The peer is null when SetUp stopped before assigning it, and TearDown still runs in that
    // case.
    if (peer) {
      EXPECT_FALSE(peer->Stop());
    }
  }

  // Members are destroyed in reverse order, so the client and then the peer go away while the
  // server they talk to is still there.
  std::unique_ptr<dorvu::fixtures::NatsServer> bus;
  std::unique_ptr<FakePeer> peer;
  std::shared_ptr<dorvu::micro::Client> client;
};

TEST_F(TreePeerTest, ListNodesSendsTheCallersRequestAsTheOnlyFrame) {
  ListNodesResponse a, b;
  *a.mutable_node() = NodeAt("/root/a");
  *b.mutable_node() = NodeAt("/root/b");
  // The empty Error after the two frames makes the service finish normally, which the caller must
  // see as the end of the stream.
  peer->Script("/tree.NodeProvider/ListNodes", Shape::kServerStream, Reply{{Frame(a), Frame(b)}, Error()});

  ListNodesRequest in;
  *in.mutable_node() = NodeAt("/root");
  in.set_recursive(true);
  auto stream = NewNodeProviderClient(kTree, client)->ListNodes(dorvu::context::Context(), in);
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  std::vector<std::string> paths;
  Error end;
  // Recv reports both the normal end and a real failure as an error, so the loop keeps the error
  // and the check after it decides which one it was.
  for (;;) {
    auto r = (*stream)->Recv();
    if (!r.ok()) {
      end = r.error();
      break;
    }
    paths.push_back(r->node().path());
  }
  EXPECT_TRUE(dorvu::IsEof(end)) << end.Message();
  EXPECT_EQ(paths, (std::vector<std::string>{"/root/a", "/root/b"}));
  EXPECT_TRUE((*stream)->Close().ok());

  const auto calls = peer->CallsTo("/tree.NodeProvider/ListNodes");
  ASSERT_EQ(calls.size(), 1u);
  // The stub opens the stream with an empty request; exactly one frame here shows that this
  // placeholder never reaches the service as a message.
  ASSERT_EQ(calls[0].frames.size(), 1u);
  const auto got = Decode<ListNodesRequest>(calls[0].frames[0]);
  EXPECT_EQ(got.node().path(), "/root");
  EXPECT_TRUE(got.recursive());
}

TEST_F(TreePeerTest, CreateNodeStreamSendsOnlyWhatTheCallerSends) {
  // Answers every request with a node at the same path.
  peer->Script("/tree.NodeReceiverStream/CreateNodeStream", Shape::kBidi,
               [](const std::vector<std::string>& requests) {
                 // The reply is built from the last request in the list, so this script must run
                 // with at least one request present.
                 CreateNodeResponse r;
                 r.set_success(true);
                 *r.mutable_node() = Decode<CreateNodeRequest>(requests.back()).node();
                 return Reply{{Frame(r)}, Error()};
               });
  auto stream = NewNodeReceiverStreamClient(kTree, client)->CreateNodeStream(dorvu::context::Context());
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  // Each response is read before the next request goes out, which ties every answer to the path
  // just sent.
  for (const char* path : {"/n1", "/n2"}) {
    CreateNodeRequest r;
    *r.mutable_node() = NodeAt(path);
    ASSERT_TRUE((*stream)->Send(r).ok());
    auto rsp = (*stream)->Recv();
    ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
    EXPECT_TRUE(rsp->success());
    EXPECT_EQ(rsp->node().path(), path);
  }
  // The caller closes first here, and a Recv made after that must still report the normal end
  // rather than some other error.
  ASSERT_TRUE((*stream)->Close().ok());
  auto end = (*stream)->Recv();
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(dorvu::IsEof(end.error())) << end.error().Message();

  const auto calls = peer->CallsTo("/tree.NodeReceiverStream/CreateNodeStream");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].frames.size(), 2u);  // no empty request before the first
  EXPECT_EQ(Decode<CreateNodeRequest>(calls[0].frames[0]).node().path(), "/n1");
  EXPECT_EQ(Decode<CreateNodeRequest>(calls[0].frames[1]).node().path(), "/n2");
}

// The service sends one good message and then fails. The message must still be delivered, and the
// next Recv must give the failure with its code and detail instead of an end of stream.
TEST_F(TreePeerTest, AFailureIsNotTheEndOfTheStream) {
  ListVersionsResponse v;
  v.mutable_version()->set_uuid("v1");
  peer->Script("/tree.NodeVersioner/ListVersions", Shape::kServerStream,
               Reply{{Frame(v)}, dorvu::micro::NewError("varlo.grpc.versions", 500, "index broken")});
  // The versioner stub is also pointed at kTree, the one name the fixture registers; the script is
  // set by method path, so the service name need not match the error's id.
  auto stream = NewNodeVersionerClient(kTree, client)->ListVersions(dorvu::context::Context(), ListVersionsRequest());
  ASSERT_TRUE(stream.ok()) << stream.error().Message();
  auto first = (*stream)->Recv();
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(first->version().uuid(), "v1");
  auto failed = (*stream)->Recv();
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(dorvu::IsEof(failed.error()));
  const auto record = dorvu::micro::RecordOf(failed.error());
  EXPECT_EQ(record.code(), 500);
  EXPECT_EQ(record.detail(), "index broken");
}

// An error with no reply frames must arrive with its id, code and detail intact, so that callers
// can branch on a code such as 404.
TEST_F(TreePeerTest, UnaryErrorRecordComesBackUnchanged) {
  peer->Script("/tree.NodeProvider/ReadNode", Shape::kUnary,
               Reply{{}, dorvu::micro::NewError("varlo.grpc.tree", 404, "node not found")});
  ReadNodeRequest in;
  *in.mutable_node() = NodeAt("/missing");
  auto rsp = NewNodeProviderClient(kTree, client)->ReadNode(dorvu::context::Context(), in);
  ASSERT_FALSE(rsp.ok());
  const auto record = dorvu::micro::RecordOf(rsp.error());
  EXPECT_EQ(record.id(), "varlo.grpc.tree");
  EXPECT_EQ(record.code(), 404);
  EXPECT_EQ(record.detail(), "node not found");
  // A single recorded call also shows that the failed request was not sent a second time.
  ASSERT_EQ(peer->CallsTo("/tree.NodeProvider/ReadNode").size(), 1u);
}

// Without a client the stub makes one with the framework's defaults, which
// finds services through the process's default registry.
TEST(TreePeerDefaults, AbsentClientUsesTheFrameworkDefaults) {
  // No registry is passed here, and no client below, so the two can meet only if both fall back to
  // the same default.
  auto p = FakePeer::Start({"varlo.grpc.meta"});
  ASSERT_TRUE(p.ok()) << p.error().Message();
  ReadNodeResponse out;
  out.set_success(true);
  (*p)->Script("/tree.NodeProvider/ReadNode", Shape::kUnary, Reply{{Frame(out)}, Error()});
  auto rsp = NewNodeProviderClient("varlo.grpc.meta", nullptr)->ReadNode(dorvu::context::Context(), ReadNodeRequest());
  ASSERT_TRUE(rsp.ok()) << rsp.error().Message();
  EXPECT_TRUE(rsp->success());
  // There is no fixture to stop this peer, so the test does it itself.
  EXPECT_FALSE((*p)->Stop());
}

}  // namespace
}  // namespace tree
