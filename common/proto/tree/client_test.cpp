// The stub pattern against a recording RPC client: what each call hands to
// the framework, and what it gives back.
#include "common/proto/tree/client.h"

#include <gtest/gtest.h>

#include "tests/fixtures/recording_client.h"

namespace tree {
namespace {

using dorvu::Error;
using dorvu::micro::Message;
using dorvu::micro::Request;

using dorvu::fixtures::RecordingClient;

Node NodeAt(const std::string& path) {
  Node n;
  n.set_path(path);
  return n;
}

TEST(TreeClient, EmptyServiceNameFallsBackToThePackage) {
  auto fake = std::make_shared<RecordingClient>();
  // The lambda is called on the spot: response holds the serialized bytes, not a function.
  fake->response = [] { ReadNodeResponse r; r.set_success(true); return r.SerializeAsString(); }();
  auto rsp = NewNodeProviderClient("", fake)->ReadNode(Context(), ReadNodeRequest());
  ASSERT_TRUE(rsp.ok());
  EXPECT_TRUE(rsp->success());
  ASSERT_EQ(fake->calls.size(), 1u);
  // The fallback replaces only the service name; the endpoint keeps its form of service, dot,
  // method.
  EXPECT_EQ(fake->calls[0].service, "tree");
  EXPECT_EQ(fake->calls[0].endpoint, "NodeProvider.ReadNode");
}

// Makes one call per unary method and compares the recorded calls with a table by position, so the
// rows of the table must stay in the order of the calls.
TEST(TreeClient, UnaryCallsNameTheirEndpointAndPassTheRequest) {
  auto fake = std::make_shared<RecordingClient>();
  const std::string svc = "varlo.grpc.tree";
  auto provider = NewNodeProviderClient(svc, fake);
  auto receiver = NewNodeReceiverClient(svc, fake);
  auto versioner = NewNodeVersionerClient("varlo.grpc.versions", fake);
  // Two options of the same kind with different values make their order visible, because the one
  // applied later overwrites the earlier one.
  const std::vector<dorvu::micro::CallOption> two{dorvu::micro::WithRequestTimeout(std::chrono::seconds(1)),
                                                  dorvu::micro::WithRequestTimeout(std::chrono::seconds(2))};
  ReadNodeRequest read;
  *read.mutable_node() = NodeAt("a");
  CreateNodeRequest create;
  *create.mutable_node() = NodeAt("b");
  UpdateNodeRequest update;
  *update.mutable_to() = NodeAt("c");
  DeleteNodeRequest del;
  *del.mutable_node() = NodeAt("d");
  CreateVersionRequest version;
  *version.mutable_node() = NodeAt("e");
  HeadVersionRequest head;
  head.set_versionid("v");
  // This request stays empty and serializes to no bytes, so only its recorded type tells it from
  // another empty message.
  StoreVersionRequest store;
  PruneVersionsRequest prune;
  prune.set_alldeletednodes(true);
  ASSERT_TRUE(provider->ReadNode(Context(), read, two).ok());
  ASSERT_TRUE(receiver->CreateNode(Context(), create).ok());
  ASSERT_TRUE(receiver->UpdateNode(Context(), update).ok());
  ASSERT_TRUE(receiver->DeleteNode(Context(), del).ok());
  ASSERT_TRUE(versioner->CreateVersion(Context(), version).ok());
  ASSERT_TRUE(versioner->HeadVersion(Context(), head).ok());
  ASSERT_TRUE(versioner->StoreVersion(Context(), store).ok());
  ASSERT_TRUE(versioner->PruneVersions(Context(), prune).ok());
  // The body is a reference to one of the request messages above, since the abstract Message
  // cannot be held by value. Those messages must outlive the table and must not change between the
  // call and the comparison.
  struct Want {
    const char* service;
    const char* endpoint;
    const Message& body;
  };
  const std::vector<Want> want = {
      {"varlo.grpc.tree", "NodeProvider.ReadNode", read},
      {"varlo.grpc.tree", "NodeReceiver.CreateNode", create},
      {"varlo.grpc.tree", "NodeReceiver.UpdateNode", update},
      {"varlo.grpc.tree", "NodeReceiver.DeleteNode", del},
      {"varlo.grpc.versions", "NodeVersioner.CreateVersion", version},
      {"varlo.grpc.versions", "NodeVersioner.HeadVersion", head},
      {"varlo.grpc.versions", "NodeVersioner.StoreVersion", store},
      {"varlo.grpc.versions", "NodeVersioner.PruneVersions", prune},
  };
  // A fatal assertion is needed here because the loop below indexes the calls by the size of the
  // table.
  ASSERT_EQ(fake->calls.size(), want.size());
  EXPECT_TRUE(fake->streams.empty());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].endpoint);
    EXPECT_EQ(fake->calls[i].service, want[i].service);
    EXPECT_EQ(fake->calls[i].endpoint, want[i].endpoint);
    // The bytes alone do not prove the type: a create and a delete request that each hold just a
    // node could serialize alike, so the type name is compared as well.
    EXPECT_EQ(fake->calls[i].body_type, want[i].body.GetDescriptor()->full_name());
    EXPECT_EQ(fake->calls[i].body_frame, want[i].body.SerializeAsString());
  }
  // The caller's options reach the framework unchanged and in order.
  ASSERT_EQ(fake->calls[0].opts.size(), 2u);
  // An option is a function that edits a CallOptions. Applying both to the same object gives 1
  // second after the first and 2 seconds after the second, which would come out reversed if the
  // order had changed.
  dorvu::micro::CallOptions applied;
  fake->calls[0].opts[0](&applied);
  EXPECT_EQ(applied.request_timeout, std::chrono::seconds(1));
  fake->calls[0].opts[1](&applied);
  EXPECT_EQ(applied.request_timeout, std::chrono::seconds(2));
}

// A transport error must come back as the same error, not wrapped in new text, so that callers can
// still match it with Is.
TEST(TreeClient, FailedUnaryCallGivesNoResponseAndTheErrorUnchanged) {
  auto fake = std::make_shared<RecordingClient>();
  fake->call_error = Error::New("peer failed");
  auto rsp = NewNodeReceiverClient("varlo.grpc.tree", fake)->CreateNode(Context(), CreateNodeRequest());
  ASSERT_FALSE(rsp.ok());
  EXPECT_TRUE(rsp.error().Is(fake->call_error));
}

// Checks the two steps of a server stream for each stub that has one: the stream is opened with an
// empty message of the request type, then the caller's request goes out as the first and only sent
// frame.
TEST(TreeClient, ServerStreamOpensWithAnEmptyRequestAndSendsTheCallersFirst) {
  struct Case {
    const char* endpoint;
    const char* request_type;
    // Returns only the error of the opened stream, which is the empty Error on success. The stream
    // itself is dropped when the lambda returns, so the checks rely on what the fake recorded.
    std::function<Error(std::shared_ptr<RecordingClient>)> open;
  };
  const std::vector<Case> cases = {
      {"NodeProvider.ListNodes", "tree.ListNodesRequest",
       [](std::shared_ptr<RecordingClient> c) {
         ListNodesRequest in;
         *in.mutable_node() = NodeAt("/root");
         in.set_recursive(true);
         return NewNodeProviderClient("varlo.grpc.tree", c)->ListNodes(Context(), in).error();
       }},
      {"Searcher.Search", "tree.SearchRequest",
       [](std::shared_ptr<RecordingClient> c) {
         SearchRequest in;
         // A search request has no node, so the marker text goes into the file name of the query,
         // where the shared check below can find it too.
         in.mutable_query()->set_filename("/root");
         return NewSearcherClient("varlo.grpc.search", c)->Search(Context(), in).error();
       }},
      {"NodeVersioner.ListVersions", "tree.ListVersionsRequest",
       [](std::shared_ptr<RecordingClient> c) {
         ListVersionsRequest in;
         *in.mutable_node() = NodeAt("/root");
         return NewNodeVersionerClient("varlo.grpc.versions", c)->ListVersions(Context(), in).error();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // A new fake for each case keeps the counts below at one.
    auto fake = std::make_shared<RecordingClient>();
    ASSERT_TRUE(c.open(fake).ok());
    ASSERT_EQ(fake->streams.size(), 1u);
    EXPECT_EQ(fake->streams[0].endpoint, c.endpoint);
    EXPECT_EQ(fake->streams[0].body_type, c.request_type);
    EXPECT_EQ(fake->streams[0].body_frame, "");  // the empty request
    ASSERT_EQ(fake->sent.size(), 1u);
    // Protobuf writes string fields as raw bytes, so the path can be found in the frame without
    // decoding it into the type of each case.
    EXPECT_NE(fake->sent[0].find("/root"), std::string::npos);
  }
}

TEST(TreeClient, StreamWhoseFirstSendFailsIsDroppedAndTheSendErrorReturned) {
  auto fake = std::make_shared<RecordingClient>();
  fake->send_error = Error::New("send failed");
  auto stub = NewNodeProviderClient("varlo.grpc.tree", fake);
  // The count is taken once the stub exists and before any stream does, so a later rise can come
  // only from the call under test.
  const long holders = fake.use_count();  // the test and the stub
  auto stream = stub->ListNodes(Context(), ListNodesRequest());
  ASSERT_FALSE(stream.ok());
  EXPECT_TRUE(stream.error().Is(fake->send_error));
  // The stream was opened before the send failed, so this is the path where the stub has something
  // to release.
  EXPECT_EQ(fake->streams.size(), 1u);
  // An open stream holds the client: none is left behind.
  EXPECT_EQ(fake.use_count(), holders);
}

// Covers both kinds of stream: when opening fails, the error is passed on and no request is sent,
// not even by ListVersions, which would otherwise send one at once.
TEST(TreeClient, StreamOpenErrorIsReturnedUnchanged) {
  auto fake = std::make_shared<RecordingClient>();
  fake->stream_error = Error::New("no route");
  auto list = NewNodeVersionerClient("", fake)->ListVersions(Context(), ListVersionsRequest());
  ASSERT_FALSE(list.ok());
  EXPECT_TRUE(list.error().Is(fake->stream_error));
  auto bidi = NewNodeReceiverStreamClient("", fake)->CreateNodeStream(Context());
  ASSERT_FALSE(bidi.ok());
  EXPECT_TRUE(bidi.error().Is(fake->stream_error));
  EXPECT_TRUE(fake->sent.empty());
}

// Both messages are received before either is looked at. If the stub reused one message for every
// Recv, the first would by then read "b" as well.
TEST(TreeClient, RecvGivesAFreshMessageEachTimeThenTheEnd) {
  auto fake = std::make_shared<RecordingClient>();
  for (const char* p : {"a", "b"}) {
    ListNodesResponse r;
    *r.mutable_node() = NodeAt(p);
    fake->recv_frames.push_back(r.SerializeAsString());
  }
  auto stream = NewNodeProviderClient("", fake)->ListNodes(Context(), ListNodesRequest());
  ASSERT_TRUE(stream.ok());
  auto first = (*stream)->Recv();
  auto second = (*stream)->Recv();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->node().path(), "a");
  EXPECT_EQ(second->node().path(), "b");
  // The two queued frames are used up, so the third Recv has to report the end.
  auto end = (*stream)->Recv();
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(dorvu::IsEof(end.error()));
  EXPECT_TRUE((*stream)->Close().ok());
  // One Close by the caller must reach the underlying stream exactly once.
  EXPECT_EQ(fake->closes, 1);
}

// Opens a bidirectional stream, checks nothing went out, sends one request.
template <class Req, class Open>
void OpenThenSend(RecordingClient& fake, Open open, std::function<void(Req*)> fill) {
  // A fatal assertion leaves only this helper, not the test that called it, so the checks in the
  // caller still run after a failure here.
  auto st = open();
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(fake.sent.empty());
  Req r;
  fill(&r);
  ASSERT_TRUE((*st)->Send(r).ok());
  EXPECT_EQ(fake.sent.size(), 1u);
  // The frame must be the plain serialization of the request, with nothing added around it.
  EXPECT_EQ(fake.sent[0], r.SerializeAsString());
}

// Opening a bidirectional stream must not put out a message for the caller, unlike the server
// streams above, where the stub sends the request itself.
TEST(TreeClient, BidiStreamsSendNothingUntilSend) {
  struct Case {
    const char* endpoint;
    const char* request_type;
    std::function<void(NodeReceiverStreamClient&, RecordingClient&)> run;
  };
  const std::vector<Case> cases = {
      {"NodeReceiverStream.CreateNodeStream", "tree.CreateNodeRequest",
       [](NodeReceiverStreamClient& s, RecordingClient& f) {
         // The request type is spelled out because it cannot be deduced from a lambda. Capturing
         // the stub by reference is enough, as OpenThenSend calls the lambda before it returns.
         OpenThenSend<CreateNodeRequest>(f, [&] { return s.CreateNodeStream(Context()); },
                                         [](CreateNodeRequest* r) { *r->mutable_node() = NodeAt("n"); });
       }},
      {"NodeReceiverStream.UpdateNodeStream", "tree.UpdateNodeRequest",
       [](NodeReceiverStreamClient& s, RecordingClient& f) {
         OpenThenSend<UpdateNodeRequest>(f, [&] { return s.UpdateNodeStream(Context()); },
                                         [](UpdateNodeRequest* r) { *r->mutable_to() = NodeAt("n"); });
       }},
      {"NodeReceiverStream.DeleteNodeStream", "tree.DeleteNodeRequest",
       [](NodeReceiverStreamClient& s, RecordingClient& f) {
         OpenThenSend<DeleteNodeRequest>(f, [&] { return s.DeleteNodeStream(Context()); },
                                         [](DeleteNodeRequest* r) { *r->mutable_node() = NodeAt("n"); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // The helper expects an empty sent list, so the fake cannot be shared between cases.
    auto fake = std::make_shared<RecordingClient>();
    auto stub = NewNodeReceiverStreamClient("varlo.grpc.data.index.ds1", fake);
    c.run(*stub, *fake);
    ASSERT_EQ(fake->streams.size(), 1u);
    EXPECT_EQ(fake->streams[0].service, "varlo.grpc.data.index.ds1");
    EXPECT_EQ(fake->streams[0].endpoint, c.endpoint);
    EXPECT_EQ(fake->streams[0].body_type, c.request_type);
    // Opening still carries an empty body, whose type tells the framework side which request the
    // stream is for.
    EXPECT_EQ(fake->streams[0].body_frame, "");
  }
}

}  // namespace
}  // namespace tree
