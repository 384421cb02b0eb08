// The client and server of the RPC layer against each other over loopback
// gRPC, with the services found through an in-process registry.
#include "common/micro/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "common/micro/errors.h"
#include "common/micro/micro.h"
#include "common/micro/stub.h"
#include "common/service/context/servicecontext.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/proto/echo.pb.h"

namespace dorvu::micro {
namespace {

using context::Background;
using fixtures::FakePeer;
using fixtures::Frame;
using fixtures::Reply;
using fixtures::Shape;
using namespace std::chrono_literals;

constexpr const char* kService = "varlo.grpc.echo";
// The path MethodPath derives from the endpoint "Echo.Say" and a body of the echo package. Scripts
// and recorded calls are keyed by it, while the client is given the endpoint form.
constexpr const char* kSay = "/echo.Echo/Say";

// Counts lookups, to show when a call does not reach the registry.
class CountingRegistry final : public registry::Registry {
 public:
  explicit CountingRegistry(std::shared_ptr<registry::Registry> r) : r_(std::move(r)) {}
  Error Register(const registry::Service& s) override { return r_->Register(s); }
  Error Deregister(const registry::Service& s) override { return r_->Deregister(s); }
  Result<std::vector<registry::Service>> GetService(const std::string& n) override {
    // Counted before the lookup is forwarded, so a lookup that fails is counted too.
    lookups++;
    return r_->GetService(n);
  }
  Result<std::vector<registry::Service>> ListServices() override { return r_->ListServices(); }
  std::string String() const override { return "counting"; }
  // Atomic because tests call one client from several threads, and each call may look up the
  // service.
  std::atomic<int> lookups{0};

 private:
  std::shared_ptr<registry::Registry> r_;
};

echo::EchoResponse Rsp(const std::string& text, int index = 0) {
  echo::EchoResponse r;
  r.set_text(text);
  r.set_index(index);
  return r;
}

// Each test gets its own registry, peer and client. The peer is started with the same registry the
// client resolves through, so a call by service name reaches it over a real connection. Members
// are destroyed in reverse order, so the fixture lets go of the client before the peer.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = FakePeer::Start({kService}, reg);
    // A fatal failure in SetUp makes gtest skip the test body, so tests can use peer without
    // checking it.
    ASSERT_TRUE(p.ok()) << p.error().Message();
    peer = std::move(*p);
    client = NewClient({Registry(reg)});
    req.set_text("hello");
  }

  // Calls Echo.Say with the fixture's req and waits for the outcome. The body is only borrowed,
  // which is enough because the call has ended when Call returns. An Error converts to true when
  // it holds a failure, so ASSERT_FALSE(Say(...)) asserts success.
  Error Say(const context::Context& ctx, echo::EchoResponse* rsp) {
    return client->Call(ctx, client->NewRequest(kService, "Echo.Say", Borrow(req)), rsp);
  }

  std::shared_ptr<CountingRegistry> reg = std::make_shared<CountingRegistry>(registry::NewMemoryRegistry());
  std::unique_ptr<FakePeer> peer;
  std::shared_ptr<Client> client;
  echo::EchoRequest req;
};

// The third group must begin with 1, the version digit of a time-based UUID.
const std::regex kV1Uuid("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");

TEST_F(ClientTest, UnaryCallCarriesPathBudgetContentTypeSpanAndOwnMetadata) {
  // One script serves every call to the path until another replaces it, so the three calls of this
  // test all get "hi".
  peer->Script(kSay, Shape::kUnary, Reply{{Frame(Rsp("hi"))}, Error()});
  // Three kinds of entry: a mixed-case key, which arrives in lower case; a value with a line
  // break, which cannot travel as a metadata value; and a name gRPC reserves for its own use. None
  // of them may make the call fail.
  context::Context ctx = Background().WithMetadata({{"X-Custom", "v"}, {"x-broken", "a\nb"}, {"grpc-status", "0"}});
  echo::EchoResponse rsp;
  ASSERT_FALSE(Say(ctx, &rsp));
  ASSERT_FALSE(Say(ctx, &rsp));
  EXPECT_EQ(rsp.text(), "hi");

  auto calls = peer->CallsTo(kSay);
  ASSERT_EQ(calls.size(), 2u);
  const auto& md = calls[0].metadata;
  // The budget travels as decimal nanoseconds: 600 s, what a call gets here when its context has
  // no deadline.
  EXPECT_EQ(md.at("timeout"), "600000000000");
  EXPECT_EQ(md.at("x-content-type"), "application/grpc+proto");
  EXPECT_EQ(md.at("x-custom"), "v");
  EXPECT_EQ(md.count("x-broken"), 0u);  // left out, the call still made
  // Without an operation id in the context the key is absent altogether, not sent with an empty
  // value.
  EXPECT_EQ(md.count("x-varlo-operation-id"), 0u);
  EXPECT_EQ(md.count("x-varlo-span-root-id"), 0u);
  EXPECT_TRUE(std::regex_match(md.at("x-varlo-span-id"), kV1Uuid));
  // The context carries no span, so each call makes a new one. Two calls with the same context
  // must therefore differ in their span id.
  EXPECT_NE(md.at("x-varlo-span-id"), calls[1].metadata.at("x-varlo-span-id"));
  ASSERT_EQ(calls[0].frames.size(), 1u);
  EXPECT_EQ(fixtures::Decode<echo::EchoRequest>(calls[0].frames[0]).text(), "hello");

  // A context with its own span and an operation id sends both.
  servicecontext::Span span = servicecontext::NewSpan();
  context::Context own = servicecontext::WithSpan(Background(), span)
                             .WithValue(servicecontext::OperationUuidKey(), std::string("op-7"));
  ASSERT_FALSE(Say(own, &rsp));
  // Index 2 because the two earlier calls are already recorded under the same path.
  WireMetadata md3 = peer->CallsTo(kSay)[2].metadata;
  EXPECT_EQ(md3.at("x-varlo-span-id"), span.SpanId);
  EXPECT_EQ(md3.at("x-varlo-operation-id"), "op-7");
}

TEST_F(ClientTest, DeadlineSetsTheBudgetAndAnEndedContextFailsBeforeAnyLookup) {
  peer->Script(kSay, Shape::kUnary, Reply{{Frame(Rsp("hi"))}, Error()});
  echo::EchoResponse rsp;
  // 30 minutes is more than the 600 s used without a deadline, so this also shows that the
  // context's deadline replaces that default and is not capped by it.
  ASSERT_FALSE(Say(Background().WithTimeout(30min), &rsp));
  int64_t budget = std::stoll(peer->CallsTo(kSay)[0].metadata.at("timeout"));
  EXPECT_LE(budget, 1'800'000'000'000);
  // The budget is what remains when the call is sent, so it falls a little short of 1,800 s. The
  // lower bound allows 10 s for the time spent since the context was made.
  EXPECT_GT(budget, 1'790'000'000'000);

  // Taken after the successful call, so its lookup is not mistaken for one made by the calls
  // below.
  int before = reg->lookups;
  auto [cancelled, cancel] = Background().WithCancel();
  cancel();
  // One context is already past its deadline and the other is cancelled. Both must give the same
  // 408, with the client's own id to show that the error was made on this side and did not come
  // from the peer.
  for (const auto& ctx : {Background().WithDeadline(context::Clock::now() - 1s), cancelled}) {
    Error e = Say(ctx, &rsp);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.As<ErrorRecord>()->code(), 408);
    EXPECT_EQ(e.As<ErrorRecord>()->status(), "Request Timeout");
    EXPECT_EQ(e.As<ErrorRecord>()->id(), kClientId);
  }
  EXPECT_EQ(reg->lookups, before);
  // The one recorded call is the successful one at the start; neither ended context reached the
  // peer.
  EXPECT_EQ(peer->CallsTo(kSay).size(), 1u);
}

TEST_F(ClientTest, ErrorsOfLookupPeerAndConnection) {
  echo::EchoResponse rsp;
  // Nothing registered under the name.
  Error e = client->Call(Background(), client->NewRequest("varlo.grpc.nobody", "Echo.Say", Borrow(req)), &rsp);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 404);
  EXPECT_EQ(e.As<ErrorRecord>()->status(), "Not Found");

  // A peer's record comes back unchanged; any other text is the detail of a code-0 record.
  Error record = NewError("varlo.grpc.echo", 403, "forbidden here");
  peer->Script(kSay, Shape::kUnary, Reply{{}, record});
  e = Say(Background(), &rsp);
  // The whole message is compared, so the id, code and detail must all survive the trip.
  EXPECT_EQ(e.Message(), record.Message());
  peer->Script(kSay, Shape::kUnary, Reply{{}, Error::New("boom")});
  e = Say(Background(), &rsp);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 0);
  EXPECT_EQ(e.As<ErrorRecord>()->detail(), "boom");

  // A node nobody listens on: the failure shows when the call or the stream is made.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address leaves the port at 0, so the system picks a free one and getsockname reads
  // it back. The socket is closed without ever listening, which leaves an address where a
  // connection is refused at once rather than timing out.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  std::string dead = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  ASSERT_FALSE(reg->Register({"varlo.grpc.dead", "1", {}, {{"dead-1", dead, {}}}}));
  e = client->Call(Background(), client->NewRequest("varlo.grpc.dead", "Echo.Say", Borrow(req)), &rsp);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 500);
  // rfind with position 0 can only match at the start, so this tests for a prefix. What follows
  // the prefix is the transport's own text and is not fixed here.
  EXPECT_EQ(e.As<ErrorRecord>()->detail().rfind("Error sending request: ", 0), 0u) << e.Message();
  // The stream keeps its request for as long as it lives, so it gets a body it owns, where the
  // unary calls borrow one.
  auto s = client->Stream(Background(),
                          client->NewRequest("varlo.grpc.dead", "Echo.Say", std::make_shared<echo::EchoRequest>()));
  // The failure must show when the stream is opened, not at its first Send or Recv.
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().As<ErrorRecord>()->code(), 500);
  EXPECT_EQ(s.error().As<ErrorRecord>()->detail().rfind("Error creating stream: ", 0), 0u) << s.error().Message();
}

TEST_F(ClientTest, TheEndOfTheContextDuringACallGives408) {
  std::atomic<int> started{0};
  // Counts arrivals before doing anything else, so the test can tell when a call has really
  // reached the peer.
  peer->server().Handle("/echo.Echo/Wait", [&started](ServerCall& call) {
    started++;
    std::string frame;
    if (Error e = call.Recv(&frame)) return e;
    // Never answers: waits until the transport cancels the call.
    while (!call.Context().Err().Is(context::Canceled())) std::this_thread::sleep_for(2ms);
    return call.Context().Err();
  });
  echo::EchoResponse rsp;
  auto wait = [&](const context::Context& ctx) {
    return client->Call(ctx, client->NewRequest(kService, "Echo.Wait", Borrow(req)), &rsp);
  };
  // Long enough for the lookup and the call to reach the peer on a loaded
  // machine; the peer never answers, so the deadline ends the call.
  Error e = wait(Background().WithTimeout(1s));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 408);
  EXPECT_EQ(e.As<ErrorRecord>()->detail(), "context deadline exceeded");

  // Cancelled once the call has reached the peer.
  const int before = started;
  // The count was saved after the deadline call had ended. With that call counted it is 1, and the
  // canceller below waits for 2, so it cannot act on the earlier arrival.
  auto [ctx, cancel] = Background().WithCancel();
  // The init-capture gives the thread its own copy of cancel, which is a structured binding and
  // not capturable in every C++ standard. Cancelling before the call arrived would test only the
  // early check, which another test covers.
  std::thread t([&, c = cancel] {
    while (started <= before) std::this_thread::sleep_for(2ms);
    c();
  });
  e = wait(ctx);
  t.join();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 408);
  EXPECT_EQ(e.As<ErrorRecord>()->detail(), "context canceled");
}

TEST_F(ClientTest, StreamsOfTheThreeShapes) {
  // Responses to one request: the stub sends the request as the first message.
  peer->Script("/echo.Echo/List", Shape::kServerStream, [](const std::vector<std::string>& reqs) {
    auto in = fixtures::Decode<echo::EchoRequest>(reqs[0]);
    Reply r;
    // A count of 3 gives three frames with indexes 0, 1 and 2, so the test can see both order and
    // number.
    for (int i = 0; i < in.count(); ++i) r.frames.push_back(Frame(Rsp(in.text(), i)));
    return r;
  });
  req.set_count(3);
  // The operation id is put in the context to show that a stream does not send it: the checks
  // further down expect neither the operation id nor a span id, though the timeout is still sent.
  context::Context op = Background().WithValue(servicecontext::OperationUuidKey(), std::string("op"));
  auto ss = ServerStreamCall<echo::EchoRequest, echo::EchoResponse>(*client, kService, "Echo.List", op, req);
  ASSERT_TRUE(ss.ok()) << ss.error().Message();
  std::vector<echo::EchoResponse> got;
  while (true) {
    auto r = (*ss)->Recv();
    // Every error ends the loop, but only the end of the stream is a pass. Leaving on any error
    // keeps a broken stream from looping for ever.
    if (!r.ok()) {
      EXPECT_TRUE(IsEof(r.error())) << r.error().Message();
      break;
    }
    got.push_back(*r);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].index(), 0);  // each Recv gives a message of its own
  EXPECT_EQ(got[2].index(), 2);
  EXPECT_FALSE((*ss)->Close());
  auto md = peer->CallsTo("/echo.Echo/List")[0].metadata;
  EXPECT_EQ(md.count("x-varlo-span-id"), 0u);
  EXPECT_EQ(md.count("x-varlo-operation-id"), 0u);
  EXPECT_EQ(md.at("timeout"), "600000000000");

  // Both ways: one answer per request.
  peer->Script("/echo.Echo/Chat", Shape::kBidi, [](const std::vector<std::string>& reqs) {
    // Called for each request with those received so far. back() is therefore the newest one, and
    // the index of the answer is its position, starting at 1.
    return Reply{{Frame(Rsp(fixtures::Decode<echo::EchoRequest>(reqs.back()).text(), int(reqs.size())))}, Error()};
  });
  auto bi = BidiStreamCall<echo::EchoRequest, echo::EchoResponse>(*client, kService, "Echo.Chat", Background());
  ASSERT_TRUE(bi.ok());
  for (const char* text : {"a", "b"}) {
    echo::EchoRequest m;
    m.set_text(text);
    // Strict turns: each answer is read before the next request goes out, so an answer held back
    // until the sending side closes would hang here.
    ASSERT_FALSE((*bi)->Send(m));
    auto r = (*bi)->Recv();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->text(), text);
  }
  EXPECT_FALSE((*bi)->Close());
  // Close ends only the sending side; the stream can still be read, and what comes is the normal
  // end.
  EXPECT_TRUE(IsEof((*bi)->Recv().error()));

  // Requests then one response, read after Close.
  peer->Script("/echo.Echo/Sum", Shape::kClientStream, [](const std::vector<std::string>& reqs) {
    // Here the script runs once, with all the requests, so the four sends below give an index of
    // 4.
    return Reply{{Frame(Rsp("sum", int(reqs.size())))}, Error()};
  });
  auto cs = ClientStreamCall<echo::EchoRequest>(*client, kService, "Echo.Sum", Background());
  ASSERT_TRUE(cs.ok());
  for (int i = 0; i < 4; ++i) ASSERT_FALSE((*cs)->Send(req));
  EXPECT_FALSE((*cs)->Close());
  echo::EchoResponse sum;
  ASSERT_FALSE((*cs)->RecvMsg(&sum));
  EXPECT_EQ(sum.index(), 4);
}

TEST_F(ClientTest, TypedHandlersFollowTheCallsContentType) {
  peer->server().Handle("/echo.Echo/Upper", UnaryHandler<echo::EchoRequest, echo::EchoResponse>(
                                                [](const context::Context&, const echo::EchoRequest& in,
                                                   echo::EchoResponse* out) {
                                                  out->set_text(in.text() + "!");
                                                  return Error();
                                                }));
  // The handler is written in terms of messages only. Calling it through a JSON client shows that
  // both directions are encoded by the call's content type and not by a fixed one.
  auto json_client = NewClient({Registry(reg), ContentType(kContentTypeJson)});
  echo::EchoResponse rsp;
  ASSERT_FALSE(json_client->Call(Background(), json_client->NewRequest(kService, "Echo.Upper", Borrow(req)), &rsp));
  EXPECT_EQ(rsp.text(), "hello!");

  peer->server().Handle("/echo.Echo/Count",
                        ServerStreamHandler<echo::EchoRequest, echo::EchoResponse>(
                            [](const context::Context&, const echo::EchoRequest& in,
                               const std::function<Error(const echo::EchoResponse&)>& send) {
                              for (int i = 0; i < in.count(); ++i) {
                                // A failed send ends the handler with that error, so it does not
                                // go on producing messages for a call that is over.
                                if (Error e = send(Rsp(in.text(), i))) return e;
                              }
                              return Error();
                            }));
  req.set_count(2);
  auto ss = ServerStreamCall<echo::EchoRequest, echo::EchoResponse>(*json_client, kService, "Echo.Count",
                                                                    Background(), req);
  ASSERT_TRUE(ss.ok());
  EXPECT_EQ((*ss)->Recv()->index(), 0);
  EXPECT_EQ((*ss)->Recv()->index(), 1);
  EXPECT_TRUE(IsEof((*ss)->Recv().error()));

  peer->server().Handle("/echo.Echo/Shout", StreamHandler<echo::EchoRequest, echo::EchoResponse>(
                                                [](TypedServerStream<echo::EchoRequest, echo::EchoResponse>& s) {
                                                  echo::EchoRequest in;
                                                  Error e;
                                                  // The assignment inside the condition keeps the
                                                  // error that ended the loop, so the code after it
                                                  // can tell a normal end from a failure.
                                                  while (!(e = s.Recv(&in))) {
                                                    if (Error se = s.Send(Rsp(in.text() + "!"))) return se;
                                                  }
                                                  // The end of the requests is how the client's Close
                                                  // appears here, so it becomes success; any other
                                                  // error ends the call as it is.
                                                  return IsEof(e) ? Error() : e;
                                                }));
  auto bi = BidiStreamCall<echo::EchoRequest, echo::EchoResponse>(*client, kService, "Echo.Shout", Background());
  ASSERT_TRUE(bi.ok());
  ASSERT_FALSE((*bi)->Send(req));
  EXPECT_EQ((*bi)->Recv()->text(), "hello!");
  EXPECT_FALSE((*bi)->Close());
  EXPECT_TRUE(IsEof((*bi)->Recv().error()));
}

TEST_F(ClientTest, InlineHandlersAnswerOnTheCallbackThreads) {
  peer->server().HandleInline(
      "/echo.Echo/Upper",
      InlineUnaryHandler<echo::EchoRequest, echo::EchoResponse>(
          [](const context::Context& ctx, const WireMetadata& md, const echo::EchoRequest& in,
             echo::EchoResponse* out) -> Error {
            if (in.text() == "fail") return NewError("peer", 409, "refused");
            // The content type is echoed in the text and the presence of a deadline in the index,
            // so the client can check what the handler was given. A missing key adds nothing to
            // the text.
            auto type = md.find("x-content-type");
            out->set_text(in.text() + "!" + (type == md.end() ? "" : " " + type->second));
            out->set_index(ctx.Deadline() ? 1 : 0);
            return Error();
          }));
  auto json_client = NewClient({Registry(reg), ContentType(kContentTypeJson)});
  // The same handler must serve both encodings, so the answer ends with the content type of
  // whichever client called.
  for (auto* c : {client.get(), json_client.get()}) {
    echo::EchoResponse rsp;
    ASSERT_FALSE(c->Call(Background(), c->NewRequest(kService, "Echo.Upper", Borrow(req)), &rsp));
    EXPECT_EQ(rsp.text(), "hello! " + c->Options().content_type);
    EXPECT_EQ(rsp.index(), 1) << "the call's deadline reaches the handler";
  }

  echo::EchoRequest bad;
  bad.set_text("fail");
  echo::EchoResponse rsp;
  Error e = client->Call(Background(), client->NewRequest(kService, "Echo.Upper", Borrow(bad)), &rsp);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 409);
  EXPECT_EQ(e.As<ErrorRecord>()->detail(), "refused");

  // Calls from several threads at once each get their own answer.
  std::vector<std::thread> callers;
  std::atomic<int> right{0};
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        echo::EchoRequest one;
        // The text, such as "3-17", is unique to one call, so an answer delivered to the wrong
        // caller fails the comparison. Eight threads with 25 calls each make the 200 expected
        // below.
        one.set_text(std::to_string(t) + "-" + std::to_string(i));
        echo::EchoResponse out;
        if (!client->Call(Background(), client->NewRequest(kService, "Echo.Upper", Borrow(one)), &out) &&
            out.text() == one.text() + "! " + kContentTypeProto)
          right++;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(right.load(), 200);

  // A threaded handler of the same path takes the inline one's place.
  peer->server().Handle("/echo.Echo/Upper", UnaryHandler<echo::EchoRequest, echo::EchoResponse>(
                                                [](const context::Context&, const echo::EchoRequest& in,
                                                   echo::EchoResponse* out) {
                                                  out->set_text(in.text() + "?");
                                                  return Error();
                                                }));
  ASSERT_FALSE(client->Call(Background(), client->NewRequest(kService, "Echo.Upper", Borrow(req)), &rsp));
  // The question mark can only come from the new handler, since the inline one answers with an
  // exclamation mark.
  EXPECT_EQ(rsp.text(), "hello?");
}

// Asynchronous calls: each completes once with its own answer or error, a
// call that cannot start completes on the calling thread, and a client whose
// last owner lets go in a completion ends cleanly.
TEST_F(ClientTest, AsyncCallsCompleteOnceEach) {
  peer->server().HandleInline(
      "/echo.Echo/Upper",
      InlineUnaryHandler<echo::EchoRequest, echo::EchoResponse>(
          [](const context::Context&, const WireMetadata&, const echo::EchoRequest& in, echo::EchoResponse* out) {
            if (in.text() == "fail") return NewError("peer", 409, "refused");
            out->set_text(in.text() + "!");
            return Error();
          }));
  // Everything one call needs until it completes. The request is borrowed and the response is
  // filled later, so both must outlive the call.
  struct Pending {
    echo::EchoRequest req;
    echo::EchoResponse rsp;
    Error outcome;
    int completions = 0;
  };
  constexpr int kCalls = 300;
  // Sized once and never grown: running calls hold pointers into the elements, and a reallocation
  // would leave them dangling.
  std::vector<Pending> calls(kCalls);
  std::mutex mu;
  std::condition_variable cv;
  int finished = 0;
  const std::thread::id caller = std::this_thread::get_id();
  bool not_found_here = false;
  for (int i = 0; i < kCalls; ++i) {
    Pending& c = calls[i];
    // Calls 7, 57, 107, 157, 207 and 257 are refused by the handler. Call 11 goes to a service
    // nobody registered, and 11 is not among those six, so the two kinds of failure never meet in
    // one call.
    c.req.set_text(i % 50 == 7 ? "fail" : std::to_string(i));
    const std::string service = i == 11 ? "varlo.grpc.none" : kService;
    // i and service are captured by value because both are gone or changed by the time a
    // completion runs. The rest is captured by reference and lives until the wait below has seen
    // every completion.
    client->CallAsync(Background(), client->NewRequest(service, "Echo.Upper", Borrow(c.req)), &c.rsp,
                      [&, i, service](Error e) {
                        // Completions may run on several threads at once. The loop does not hold
                        // mu while it starts a call, so one that completes on this thread can take
                        // the lock without deadlock.
                        std::lock_guard<std::mutex> l(mu);
                        calls[i].outcome = e;
                        calls[i].completions++;
                        if (service != kService) not_found_here = std::this_thread::get_id() == caller;
                        // Notified with the lock held, so the waiting thread cannot go on before
                        // this completion has finished with the shared state.
                        if (++finished == kCalls) cv.notify_one();
                      });
  }
  {
    std::unique_lock<std::mutex> l(mu);
    // The predicate also covers the case where every call is done before the wait begins and the
    // notification has already gone by.
    ASSERT_TRUE(cv.wait_for(l, 60s, [&] { return finished == kCalls; }));
  }
  // Read without the lock: all completions have run by now, and their writes became visible
  // through the mutex. A count of exactly 1 excludes a completion that is missing or repeated.
  for (int i = 0; i < kCalls; ++i) {
    const Pending& c = calls[i];
    ASSERT_EQ(c.completions, 1) << i;
    if (i == 11) {
      ASSERT_TRUE(c.outcome);
      EXPECT_EQ(c.outcome.As<ErrorRecord>()->code(), 404);
    } else if (c.req.text() == "fail") {
      ASSERT_TRUE(c.outcome) << i;
      EXPECT_EQ(c.outcome.As<ErrorRecord>()->code(), 409);
      EXPECT_EQ(c.outcome.As<ErrorRecord>()->detail(), "refused");
    } else {
      ASSERT_FALSE(c.outcome) << i << ": " << c.outcome.Message();
      EXPECT_EQ(c.rsp.text(), c.req.text() + "!");
    }
  }
  EXPECT_TRUE(not_found_here) << "a call with no node completes before CallAsync returns";

  // The completion holds the only reference to its client.
  std::shared_ptr<Client> own = NewClient({Registry(reg)});
  // Taken before own is moved into the completion, which leaves own empty while the call still
  // needs the client.
  Client* raw = own.get();
  echo::EchoResponse rsp;
  std::promise<Error> outcome;
  // Destroying the completion releases the client's last owner, possibly on an RPC thread, so the
  // client must cope with ending there.
  raw->CallAsync(Background(), raw->NewRequest(kService, "Echo.Upper", Borrow(req)), &rsp,
                 [own = std::move(own), &outcome](Error e) mutable { outcome.set_value(e); });
  // The promise keeps the outcome, so the future may be taken after the call has completed.
  auto got = outcome.get_future();
  ASSERT_EQ(got.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(got.get());
  EXPECT_EQ(rsp.text(), "hello!");
}

// One thread sends (and closes) while another receives, on the same stream.
TEST_F(ClientTest, OneThreadSendsWhileAnotherReceives) {
  peer->server().Handle("/echo.Echo/Shout", StreamHandler<echo::EchoRequest, echo::EchoResponse>(
                                                [](TypedServerStream<echo::EchoRequest, echo::EchoResponse>& s) {
                                                  echo::EchoRequest in;
                                                  Error e;
                                                  int n = 0;
                                                  while (!(e = s.Recv(&in))) {
                                                    // Numbers the answers from 0 in the order received,
                                                    // so a lost or repeated message shows in the index
                                                    // as well as in the text.
                                                    if (Error se = s.Send(Rsp(in.text(), n++))) return se;
                                                  }
                                                  return IsEof(e) ? Error() : e;
                                                }));
  const Error enough = NewError(kService, 409, "enough");
  peer->server().Handle("/echo.Echo/Three", [enough](ServerCall& call) {
    std::string frame;
    // Takes three messages without answering, then ends the call with an error while the client
    // still has many more to send.
    for (int i = 0; i < 3; ++i) {
      if (Error e = call.Recv(&frame)) return e;
    }
    return enough;
  });
  std::atomic<bool> holding{false};
  peer->server().Handle("/echo.Echo/Hold", [&holding](ServerCall& call) {
    holding = true;
    // Reads nothing and never answers: waits until the call is cancelled.
    while (!call.Context().Err().Is(context::Canceled())) std::this_thread::sleep_for(2ms);
    return call.Context().Err();
  });
  auto open = [&](const context::Context& ctx, const char* endpoint) {
    auto s = client->Stream(ctx, client->NewRequest(kService, endpoint, std::make_shared<echo::EchoRequest>()));
    EXPECT_TRUE(s.ok()) << s.error().Message();
    // A failed open gives null, which the ASSERT_TRUE after each use turns into the end of the
    // test.
    return s.ok() ? std::move(*s) : nullptr;
  };
  // Sends until the stream refuses (at most `limit` messages), then closes;
  // gives the error that ended the sending.
  auto send_all = [](Stream& s, int limit) {
    echo::EchoRequest m;
    Error e;
    for (int i = 0; i < limit && !e; ++i) {
      m.set_text("m" + std::to_string(i));
      e = s.Send(m);
    }
    // Close runs even after a refused Send, and its error comes first. Only when Close succeeds is
    // the Send error returned, or none if all messages went out.
    if (Error c = s.Close()) return c;
    return e;
  };

  // Every message of the one thread answered to the other, in order, then the end.
  constexpr int kMessages = 300;
  auto s = open(Background(), "Echo.Shout");
  ASSERT_TRUE(s);
  Error sent;
  // sent is written by this thread and read only after the join, so it needs no lock.
  std::thread sender([&] { sent = send_all(*s, kMessages); });
  std::vector<int> got;
  Error end;
  echo::EchoResponse rsp;
  while (!(end = s->Recv(&rsp))) {
    EXPECT_EQ(rsp.text(), "m" + std::to_string(got.size()));
    got.push_back(rsp.index());
  }
  // Joined before the ASSERT below: a fatal assertion leaves the test, and destroying a thread
  // that is still joinable ends the program.
  sender.join();
  EXPECT_FALSE(sent) << sent.Message();
  EXPECT_TRUE(IsEof(end)) << end.Message();
  ASSERT_EQ(got.size(), size_t(kMessages));
  EXPECT_EQ(got.back(), kMessages - 1);

  // The peer ends the call while the sender is still sending: both sides see
  // the peer's error.
  s = open(Background(), "Echo.Three");
  ASSERT_TRUE(s);
  // A million messages is far more than the three the peer takes, so the sender is still at work
  // when the call ends.
  sender = std::thread([&] { sent = send_all(*s, 1'000'000); });
  // This peer sends no messages, so the first receive already gives the final error.
  end = s->Recv(&rsp);
  sender.join();
  EXPECT_EQ(end.Message(), enough.Message());
  EXPECT_EQ(sent.Message(), enough.Message());
  // A later receive repeats the outcome; it does not turn into a normal end.
  EXPECT_EQ(s->Recv(&rsp).Message(), enough.Message());

  // Cancelling the context ends both a blocked receive and the sending.
  auto [ctx, cancel] = Background().WithCancel();
  s = open(ctx, "Echo.Hold");
  ASSERT_TRUE(s);
  // The handler reads nothing, so the sender may be sending or blocked when the cancel comes.
  // Either way it has to return, or the join below would hang.
  sender = std::thread([&] { sent = send_all(*s, 1'000'000); });
  // Waits for the handler to start, so the cancellation meets a running call and not one still
  // being opened.
  std::thread canceller([&, c = cancel] {
    while (!holding) std::this_thread::sleep_for(2ms);
    c();
  });
  end = s->Recv(&rsp);
  sender.join();
  canceller.join();
  ASSERT_TRUE(end.As<ErrorRecord>() != nullptr) << end.Message();
  EXPECT_EQ(end.As<ErrorRecord>()->code(), 408);
  EXPECT_EQ(end.As<ErrorRecord>()->detail(), "context canceled");
  EXPECT_EQ(sent.Message(), end.Message());

  // A stream dropped before its end cancels its call: the drop does not wait
  // for a peer that never answers, and the peer sees the cancellation.
  holding = false;
  // With a deadline an hour away, a drop that waited for the call to end by itself would hang the
  // test visibly.
  s = open(Background().WithTimeout(1h), "Echo.Hold");
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->Send(echo::EchoRequest()));
  while (!holding) std::this_thread::sleep_for(2ms);
  // No thread is inside a call of this stream any more, as destroying it requires. The handler
  // leaves its loop only on cancellation, so it can finish only if the drop reaches it.
  s.reset();
}

// A registry whose Register blocks until released, like a bus that is slow to
// answer an announcement.
class BlockingRegistry final : public registry::Registry {
 public:
  // Announces that it was entered, then waits. The wait gives up mu, which lets the test lock it
  // to read entered and set released. Both signals share one condition variable, and the
  // predicates keep a waiter from taking one for the other.
  Error Register(const registry::Service&) override {
    std::unique_lock<std::mutex> l(mu);
    entered = true;
    cv.notify_all();
    cv.wait(l, [&] { return released; });
    return Error();
  }
  Error Deregister(const registry::Service&) override { return Error(); }
  Result<std::vector<registry::Service>> GetService(const std::string&) override {
    return std::vector<registry::Service>{};
  }
  Result<std::vector<registry::Service>> ListServices() override { return std::vector<registry::Service>{}; }
  std::string String() const override { return "blocking"; }

  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
};

TEST(ServerTest, StartRegistersWithNoLockHeld) {
  auto reg = std::make_shared<BlockingRegistry>();
  // Port 0 lets the system choose a free port, so the Address check below needs the server to be
  // bound already.
  auto server = NewGrpcServer({server::Name(kService), server::Address("127.0.0.1:0"), server::Registry(reg)});
  // Start stays inside Register until the test releases it, so it needs a thread of its own.
  std::thread starter([&] { EXPECT_FALSE(server->Start()); });
  {
    std::unique_lock<std::mutex> l(reg->mu);
    ASSERT_TRUE(reg->cv.wait_for(l, 30s, [&] { return reg->entered; }));
  }
  // While the announcement hangs, the server still answers what it holds.
  EXPECT_NE(server->Address(), "");
  server->Handle(kSay, [](ServerCall&) { return Error(); });
  // It must also return promptly: the release comes later on this same thread, so waiting for the
  // first start would never end.
  EXPECT_TRUE(server->Start()) << "a second start while the first is under way is refused";
  {
    std::lock_guard<std::mutex> l(reg->mu);
    // Changed under the lock, so the waiter cannot check the old value and then miss the
    // notification.
    reg->released = true;
  }
  reg->cv.notify_all();
  // The first start has to be finished before the server is stopped.
  starter.join();
  EXPECT_FALSE(server->Stop());
}

// Only the first case is built from parts: the echo package, service Echo and method Say. The
// others go through unchanged, for a leading slash, for one part and for three parts. The service
// name "s" appears in no result, since the path does not depend on the registry name.
TEST(MethodPathTest, PackageServiceAndMethod) {
  echo::EchoRequest body;
  struct Case {
    std::string endpoint, path;
  } cases[] = {
      {"Echo.Say", "/echo.Echo/Say"},
      {"/custom/Path", "/custom/Path"},
      {"NoDot", "NoDot"},
      {"A.B.C", "A.B.C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MethodPath(Request("s", c.endpoint, Borrow(body), kContentTypeProto)), c.path);
  }
}

}  // namespace
}  // namespace dorvu::micro
