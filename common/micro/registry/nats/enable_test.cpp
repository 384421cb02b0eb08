// The registry switch, end to end: Enable -> NATS -> a fake peer. Each test
// case runs in a process of its own (the switch changes process-wide state).
#include <gtest/gtest.h>

#include <regex>

#include "common/micro/errors.h"
#include "common/micro/micro.h"
#include "common/micro/registry/nats/nats.h"
#include "common/service/context/servicecontext.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/nats_server.h"
#include "tests/fixtures/proto/echo.pb.h"
#include "tests/fixtures/scoped_env.h"

namespace dorvu::micro::registry::nats {
namespace {

using context::Background;
using fixtures::FakePeer;
using fixtures::Frame;
using fixtures::NatsServer;
using fixtures::Reply;
using fixtures::ScopedEnv;
using fixtures::Shape;

// The tests need Addresses() of the concrete type. A default registry of another type makes the
// cast null and fails the expectation.
const NatsRegistry& EnabledRegistry() {
  auto* r = dynamic_cast<NatsRegistry*>(DefaultRegistry().get());
  EXPECT_NE(r, nullptr);
  return *r;
}

TEST(EnableTest, AddressComesFromTheSetting) {
  struct Case {
    const char* env;
    std::string want;
  } cases[] = {
      {nullptr, "nats://127.0.0.1:4222"},
      {"", "nats://127.0.0.1:4222"},
      {"127.0.0.1:4999", "nats://127.0.0.1:4999"},
      {"nats://10.1.2.3:4222", "nats://10.1.2.3:4222"},
  };
  for (const auto& c : cases) {
    // A null env becomes nullopt, kept apart from the empty string; both must end at the same
    // default address.
    ScopedEnv address("VARLO_REGISTRY_ADDRESS", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    // Runs once per case in one process, so the option factories pile up. The check is unaffected,
    // as it reads only the default registry, which each run replaces.
    Enable();
    EXPECT_EQ(EnabledRegistry().Addresses(), std::vector<std::string>{c.want});
  }
}

TEST(EnableTest, NeverConnectsAndAnUnreachableBusShowsAtTheFirstCall) {
  // Nothing listens at port 1: Enable and NewClient do not notice.
  ScopedEnv address("VARLO_REGISTRY_ADDRESS", "127.0.0.1:1");
  Enable();
  auto client = NewClient();
  echo::EchoRequest req;
  echo::EchoResponse rsp;
  // The selector's lookup is the first step that needs the bus. Its failure comes back as 500,
  // distinct from the 404 of a name nobody registered.
  Error e = client->Call(Background(), client->NewRequest("varlo.grpc.echo", "Echo.Say", Borrow(req)), &rsp);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 500) << e.Message();
}

class EnabledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto n = NatsServer::Start();
    ASSERT_TRUE(n.ok()) << n.error().Message();
    bus = std::move(*n);
    before = NewClient();  // built before the switch: keeps the in-process registry
    // Must be set before Enable, which reads the address when called and builds the registry from
    // it.
    address.emplace("VARLO_REGISTRY_ADDRESS", bus->Address());
    Enable();
    // A peer in "another process": its own registry on the same bus.
    auto p = FakePeer::Start({"varlo.grpc.echo"}, NewRegistry({bus->Address()}));
    ASSERT_TRUE(p.ok()) << p.error().Message();
    peer = std::move(*p);
    peer->Script("/echo.Echo/Say", Shape::kUnary, Reply{{Frame(echo::EchoResponse())}, Error()});
    req.set_text("hi");
  }
  // Sends the shared request and returns only the error, dropping the response. An Error that
  // tests false means success, hence the ASSERT_FALSE around calls that should work.
  Error Say(Client& c, const context::Context& ctx, const std::string& service = "varlo.grpc.echo") {
    echo::EchoResponse rsp;
    return c.Call(ctx, c.NewRequest(service, "Echo.Say", Borrow(req)), &rsp);
  }
  // Members are destroyed in reverse order, so the peer goes away while the bus it is registered
  // on still exists.
  std::unique_ptr<NatsServer> bus;
  std::optional<ScopedEnv> address;
  std::unique_ptr<FakePeer> peer;
  std::shared_ptr<Client> before;
  echo::EchoRequest req;
};

TEST_F(EnabledTest, ACallFindsThePeerThroughTheBus) {
  auto client = NewClient();
  ASSERT_FALSE(Say(*client, Background()));
  context::Context op = Background().WithValue(servicecontext::OperationUuidKey(), std::string("op-1"));
  ASSERT_FALSE(Say(*client, op));
  auto calls = peer->CallsTo("/echo.Echo/Say");
  ASSERT_EQ(calls.size(), 2u);
  // NewClient's 10-minute time-out in nanoseconds: 10 * 60 * 1,000,000,000.
  EXPECT_EQ(calls[0].metadata.at("timeout"), "600000000000");
  EXPECT_EQ(calls[0].metadata.at("x-content-type"), "application/grpc+proto");
  // The first call's context holds no operation id, so the key is absent altogether rather than
  // empty.
  EXPECT_EQ(calls[0].metadata.count("x-varlo-operation-id"), 0u);
  EXPECT_EQ(calls[1].metadata.at("x-varlo-operation-id"), "op-1");
  EXPECT_NE(calls[0].metadata.at("x-varlo-span-id"), calls[1].metadata.at("x-varlo-span-id"));

  // The default client is rebuilt by the switch; a client made before it is not.
  ASSERT_FALSE(Say(*DefaultClient(), Background()));
  // This client took its options while the factory lists had no NATS entries, so it looks for the
  // name in its own registry, where the peer is not, and gets 404.
  Error e = Say(*before, Background());
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 404);
}

TEST_F(EnabledTest, NotRegisteredIs404AndAStoppedBusIs500) {
  auto client = NewClient();
  Error e = Say(*client, Background(), "varlo.grpc.nobody");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 404);
  EXPECT_EQ(e.As<ErrorRecord>()->status(), "Not Found");
  // A successful lookup fills the caching selector that Enable shares among its clients. The
  // earlier 404 left no such entry, since failed lookups are not kept.
  ASSERT_FALSE(Say(*client, Background()));  // cached now
  bus->Stop();
  ASSERT_FALSE(Say(*client, Background()));  // still reached from the cache
  // A name that is not cached needs a lookup, which fails on the stopped bus. The result is 500,
  // whereas the unknown name on the running bus gave 404.
  e = Say(*client, Background(), "varlo.grpc.other");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.As<ErrorRecord>()->code(), 500);
  EXPECT_EQ(e.As<ErrorRecord>()->status(), "Internal Server Error");
}

TEST_F(EnabledTest, TheDefaultServerRegistersThroughTheBus) {
  // NewServer after the switch carries the NATS registry.
  auto srv = NewServer({server::Name("varlo.grpc.mine")});
  srv->Handle("/echo.Echo/Say", UnaryHandler<echo::EchoRequest, echo::EchoResponse>(
                                    [](const context::Context&, const echo::EchoRequest& in, echo::EchoResponse* out) {
                                      // The added "!" marks the answer as this handler's: "hi"
                                      // from the fixture's request must come back as "hi!".
                                      out->set_text(in.text() + "!");
                                      return Error();
                                    }));
  ASSERT_FALSE(srv->Start());
  auto client = NewClient();
  echo::EchoResponse rsp;
  // The client is given only the service name, so reaching the handler shows that the server's
  // registration can be found.
  ASSERT_FALSE(client->Call(Background(), client->NewRequest("varlo.grpc.mine", "Echo.Say", Borrow(req)), &rsp));
  EXPECT_EQ(rsp.text(), "hi!");
  EXPECT_FALSE(srv->Stop());
}

}  // namespace
}  // namespace dorvu::micro::registry::nats
