// The NATS registry and the caching selector against a real nats-server.
#include "common/micro/registry/nats/nats.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <set>
#include <condition_variable>
#include <thread>

#include "common/micro/errors.h"
#include "common/micro/micro.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/nats_server.h"
#include "tests/fixtures/proto/echo.pb.h"
#include "tests/fixtures/stalled_bus.h"

namespace dorvu::micro::registry::nats {
namespace {

using fixtures::FakePeer;
using fixtures::NatsServer;
using fixtures::StalledBus;
using Clock = std::chrono::steady_clock;

TEST(NatsAddressTest, Normalised) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{}, {"nats://127.0.0.1:4222"}},
      {{""}, {"nats://127.0.0.1:4222"}},
      {{"127.0.0.1:4333"}, {"nats://127.0.0.1:4333"}},
      {{"nats://10.0.0.1:4222", "", "host:1"}, {"nats://10.0.0.1:4222", "nats://host:1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseAddresses(c.in), c.out);
}

TEST(NatsRecordTest, RecordsRoundTripAndOddAnswersAreRefused) {
  auto s = DecodeService(
      R"({"name":"varlo.grpc.user","version":"1.0.0","metadata":{},"nodes":[{"id":"varlo.grpc.user-1","address":"127.0.0.1:40123","metadata":{"k":"v"}}]})");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->name, "varlo.grpc.user");
  ASSERT_EQ(s->nodes.size(), 1u);
  EXPECT_EQ(s->nodes[0].address, "127.0.0.1:40123");
  EXPECT_EQ(s->nodes[0].metadata.at("k"), "v");
  EXPECT_EQ(EncodeService(*s),
            R"({"name":"varlo.grpc.user","version":"1.0.0","metadata":{},"nodes":[{"id":"varlo.grpc.user-1","address":"127.0.0.1:40123","metadata":{"k":"v"}}]})");
  for (const char* bad : {"", "null", "[]", R"({"version":"1"})", R"({"name":7})"}) {
    EXPECT_FALSE(DecodeService(bad).ok()) << bad;
  }
}

TEST(NatsAddressTest, CredentialsAreNeverShown) {
  // `secrets` must not show; `hosts` must still show.
  struct Case {
    std::string in, out;
    std::vector<std::string> secrets, hosts;
  } cases[] = {
      {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222", {}, {"127.0.0.1:4222"}},
      {"nats://user:secret@127.0.0.1:4222", "nats://***:***@127.0.0.1:4222", {"user", "secret"}, {"127.0.0.1:4222"}},
      {"nats://token@bus:4222", "nats://***@bus:4222", {"token"}, {"bus:4222"}},
      {"nats://us@r:p@ss:w@rd@bus:4222", "nats://***:***@bus:4222", {"us@r", "p@ss", "w@rd"}, {"bus:4222"}},
      {"nats://:secret@bus", "nats://***:***@bus", {"secret"}, {"bus"}},
      {"user:secret@bus:4222", "***:***@bus:4222", {"user", "secret"}, {"bus:4222"}},
      {"", "", {}, {}},
      // A password holding the characters that end a host elsewhere.
      {"nats://u:Pa/ss@127.0.0.1:4222", "nats://***:***@127.0.0.1:4222", {"Pa/ss", "Pa", "ss@"}, {"127.0.0.1:4222"}},
      {"nats://u:Pa?ss@127.0.0.1:4222", "nats://***:***@127.0.0.1:4222", {"Pa?ss", "Pa"}, {"127.0.0.1:4222"}},
      {"nats://u:Pa#ss@127.0.0.1:4222", "nats://***:***@127.0.0.1:4222", {"Pa#ss", "Pa"}, {"127.0.0.1:4222"}},
      {"nats://u:/?#@bus:4222", "nats://***:***@bus:4222", {"/?#"}, {"bus:4222"}},
      // Every entry of a list.
      {"nats://a:one@h1:4222,nats://b:two@h2:4222", "nats://***:***@h1:4222,nats://***:***@h2:4222", {"one", "two"},
       {"h1:4222", "h2:4222"}},
      {"nats://h1:4222, nats://b:two@h2:4222", "nats://h1:4222, nats://***:***@h2:4222", {"two"},
       {"h1:4222", "h2:4222"}},
      {"a:one@h1 b:two@h2\tc:three@h3", "***:***@h1 ***:***@h2\t***:***@h3", {"one", "two", "three"},
       {"h1", "h2", "h3"}},
      // Any scheme, in any letter case; a scheme put before another.
      {"tls://u:secret@bus:4222", "tls://***:***@bus:4222", {"secret"}, {"bus:4222"}},
      {"NATS://u:secret@bus:4222", "NATS://***:***@bus:4222", {"secret"}, {"bus:4222"}},
      {"nats://NATS://u:secret@bus:4222", "nats://NATS://***:***@bus:4222", {"secret"}, {"bus:4222"}},
      {"wss://token@bus", "wss://***@bus", {"token"}, {"bus"}},
      // Malformed: one slash, or none.
      {"nats:/u:secret@bus:4222", "nats:/***:***@bus:4222", {"secret"}, {"bus:4222"}},
      {"nats:u:secret@bus:4222", "***:***@bus:4222", {"secret"}, {"bus:4222"}},
      // Unsure where the password ends: more is hidden.
      {"nats://bus:4222/x@y", "nats://***:***@y", {"x@"}, {"y"}},
      {"nats://u:pass word@bus", "nats://***:***@bus", {"pass", "word"}, {"bus"}},
      {"nats://u:pass,word@bus", "nats://***:***@bus", {"pass", "word"}, {"bus"}},
      {"u:pass,word@bus", "***:***@bus", {"pass", "word"}, {"bus"}},
      // A password that holds an "@" and a separator, or a whole scheme.
      {"nats://u:Pa@LEAKA,LEAKB@127.0.0.1:1", "nats://***:***@127.0.0.1:1", {"LEAKA", "LEAKB"}, {"127.0.0.1:1"}},
      {"nats://u:Pa@LEAKA LEAKB@127.0.0.1:1", "nats://***:***@127.0.0.1:1", {"LEAKA", "LEAKB"}, {"127.0.0.1:1"}},
      {"nats://u:LEAKA,nats://LEAKB@127.0.0.1:1", "nats://***,nats://***@127.0.0.1:1", {"LEAKA", "LEAKB"},
       {"127.0.0.1:1"}},
      // No "@", and no port after the colon: not a host, so hidden.
      {"nats://u:SECRET30", "nats://***", {"SECRET30"}, {}},
      {"nats://bus", "nats://bus", {}, {"bus"}},
      {"nats://[::1]:4222", "nats://[::1]:4222", {}, {"[::1]:4222"}},
      {"nats://[::1]", "nats://[::1]", {}, {"[::1]"}},
      {"nats://u:p@[::1]:4222", "nats://***:***@[::1]:4222", {"u:p"}, {"[::1]:4222"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string shown = RedactAddress(c.in);
    EXPECT_EQ(shown, c.out);
    for (const auto& secret : c.secrets) EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    for (const auto& host : c.hosts) EXPECT_NE(shown.find(host), std::string::npos) << host;
  }

  // Nobody listens on the port: the connect error names the server without them.
  auto reg = NewRegistry({"nats://user:secret@127.0.0.1:1"});
  auto got = reg->GetService("varlo.grpc.user");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().Message().find("nats://***:***@127.0.0.1:1"), std::string::npos) << got.error().Message();
  EXPECT_EQ(got.error().Message().find("secret"), std::string::npos) << got.error().Message();
}

// A bus that accepts and then never answers: every call of the registry ends
// with an error within the bus time-out, nothing waits behind a call that is
// stuck, and the registry is destroyed at once.
TEST(NatsStalledBusTest, ALookupDoesNotQueueBehindAStuckRegistration) {
  // Generous against a loaded machine, well under a second connect behind the first.
  const auto guard = kBusTimeout + kBusTimeout / 2;
  const Service svc{"varlo.grpc.user", "1.0.0", {}, {{"varlo.grpc.user-1", "127.0.0.1:1", {}}}};
  for (auto mode : {StalledBus::kSilent, StalledBus::kGreetThenNothing}) {
    SCOPED_TRACE(mode == StalledBus::kSilent ? "silent" : "greeting only");
    auto bus = StalledBus::Start(mode);
    ASSERT_TRUE(bus.ok()) << bus.error().Message();
    auto reg = NewRegistry({"nats://user:secret@" + (*bus)->Address()});
    Error registered;
    std::thread registration([&] { registered = reg->Register(svc); });
    // The registration is connecting, stuck on the bus.
    ASSERT_TRUE((*bus)->WaitAccepted(1, std::chrono::seconds(60)));
    const Clock::time_point asked = Clock::now();
    auto got = reg->GetService("varlo.grpc.user");
    const Clock::time_point answered = Clock::now();
    registration.join();
    // The lookup waited for the connection being opened, not for a lock, and
    // got its outcome: one connection attempt, one error for both.
    ASSERT_FALSE(got.ok());
    EXPECT_FALSE(got.error().Is(ErrNotFound()));
    EXPECT_LT(answered - asked, guard);
    ASSERT_TRUE(registered);
    EXPECT_EQ(got.error().Message(), registered.Message());
    EXPECT_EQ(registered.Message(), "nats: cannot connect to nats://***:***@" + (*bus)->Address() + ": Timeout");
    EXPECT_EQ((*bus)->Accepted(), 1);

    // A later call tries again, bounded as a whole; then the registry goes at once.
    const Clock::time_point again = Clock::now();
    EXPECT_TRUE(reg->Deregister(svc));
    EXPECT_LT(Clock::now() - again, guard);
    const Clock::time_point dropped = Clock::now();
    reg.reset();
    EXPECT_LT(Clock::now() - dropped, kBusTimeout);
  }
}

class NatsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto n = NatsServer::Start();
    ASSERT_TRUE(n.ok()) << n.error().Message();
    bus = std::move(*n);
    serving = NewRegistry({bus->Address()});
    looking = NewRegistry({bus->Address()});
  }
  std::unique_ptr<NatsServer> bus;
  std::shared_ptr<NatsRegistry> serving, looking;  // two processes' registries
};

TEST_F(NatsRegistryTest, AnswersOfTwoServersMergeIntoOneEntry) {
  auto a = FakePeer::Start({"varlo.grpc.user"}, serving);
  auto other = NewRegistry({bus->Url()});
  auto b = FakePeer::Start({"varlo.grpc.user"}, other);
  auto c = FakePeer::Start({"varlo.grpc.user"}, other, "2.0.0");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  auto got = looking->GetService("varlo.grpc.user");
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  const Service& v1 = (*got)[0].version == "1.0.0" ? (*got)[0] : (*got)[1];
  ASSERT_EQ(v1.nodes.size(), 2u);
  std::set<std::string> addrs = {v1.nodes[0].address, v1.nodes[1].address};
  EXPECT_EQ(addrs, (std::set<std::string>{(*a)->Address(), (*b)->Address()}));
  EXPECT_EQ(v1.nodes[0].id.rfind("varlo.grpc.user-", 0), 0u);

  auto all = looking->ListServices();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 2u);

  // A stopped server no longer answers.
  ASSERT_FALSE((*b)->Stop());
  got = looking->GetService("varlo.grpc.user");
  ASSERT_TRUE(got.ok());
  size_t nodes = 0;
  for (const auto& s : *got) nodes += s.nodes.size();
  EXPECT_EQ(nodes, 2u);
}

// Each answer reaches the caller as it arrives, long before a wide window
// closes, and the lookup still gathers and merges every answer.
TEST_F(NatsRegistryTest, AnswersReachTheCallerWhileTheWindowIsOpen) {
  auto a = FakePeer::Start({"varlo.grpc.user"}, serving);
  auto other = NewRegistry({bus->Url()});
  auto b = FakePeer::Start({"varlo.grpc.user"}, other);
  ASSERT_TRUE(a.ok() && b.ok());
  constexpr auto kWindow = std::chrono::seconds(3);
  auto wide = std::make_shared<NatsRegistry>(std::vector<std::string>{bus->Address()},
                                             std::chrono::duration_cast<std::chrono::milliseconds>(kWindow));
  std::vector<std::pair<Service, Clock::time_point>> early;
  const Clock::time_point start = Clock::now();
  auto got = wide->LookupService("varlo.grpc.user", [&](const Service& s) { early.emplace_back(s, Clock::now()); });
  const Clock::time_point end = Clock::now();
  ASSERT_TRUE(got.ok()) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].nodes.size(), 2u);
  EXPECT_GE(end - start, kWindow) << "the lookup gathers for the whole window";
  ASSERT_EQ(early.size(), 2u);
  std::set<std::string> seen;
  for (const auto& [s, at] : early) {
    EXPECT_EQ(s.name, "varlo.grpc.user");
    ASSERT_EQ(s.nodes.size(), 1u);
    seen.insert(s.nodes[0].address);
  }
  EXPECT_EQ(seen, (std::set<std::string>{(*a)->Address(), (*b)->Address()}));
  EXPECT_LT(early[0].second, end - kWindow / 2) << "the first answer came as it arrived";

  // The caching selector hands the nodes of the lookup it makes, not those of
  // a cached one.
  auto sel = NewCachingSelector(wide);
  std::vector<std::string> nodes;
  auto picked = sel->SelectNode("varlo.grpc.user", [&](const Node& n) { nodes.push_back(n.address); });
  ASSERT_TRUE(picked.ok());
  EXPECT_EQ(std::set<std::string>(nodes.begin(), nodes.end()), seen);
  EXPECT_TRUE(seen.count(picked->address));
  nodes.clear();
  ASSERT_TRUE(sel->SelectNode("varlo.grpc.user", [&](const Node& n) { nodes.push_back(n.address); }).ok());
  EXPECT_TRUE(nodes.empty());
}

TEST_F(NatsRegistryTest, TheWireProtocol) {
  natsConnection* nc = nullptr;
  ASSERT_EQ(natsConnection_ConnectTo(&nc, bus->Url().c_str()), NATS_OK);
  natsSubscription* watch = nullptr;
  ASSERT_EQ(natsConnection_SubscribeSync(&watch, nc, "varlo.registry.watch"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush(nc), NATS_OK);

  auto peer = FakePeer::Start({"varlo.grpc.role"}, serving);
  ASSERT_TRUE(peer.ok());
  natsMsg* msg = nullptr;
  ASSERT_EQ(natsSubscription_NextMsg(&msg, watch, 5000), NATS_OK);
  auto created = nlohmann::json::parse(std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
  natsMsg_Destroy(msg);
  EXPECT_EQ(created["action"], "create");
  EXPECT_EQ(created["service"]["name"], "varlo.grpc.role");
  EXPECT_EQ(created["service"]["nodes"][0]["address"], (*peer)->Address());

  // A plain request on the query subject gets the record as the answer.
  ASSERT_EQ(natsConnection_RequestString(&msg, nc, "varlo.registry.query",
                                         R"({"action":"get","service":"varlo.grpc.role"})", 5000),
            NATS_OK);
  auto answer = DecodeService(std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
  natsMsg_Destroy(msg);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->version, "1.0.0");
  EXPECT_EQ(answer->nodes[0].address, (*peer)->Address());

  ASSERT_FALSE((*peer)->Stop());
  ASSERT_EQ(natsSubscription_NextMsg(&msg, watch, 5000), NATS_OK);
  auto deleted = nlohmann::json::parse(std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
  natsMsg_Destroy(msg);
  EXPECT_EQ(deleted["action"], "delete");
  natsSubscription_Destroy(watch);
  natsConnection_Destroy(nc);
}

TEST_F(NatsRegistryTest, NothingRegisteredIsNotFoundAndALostBusIsAnError) {
  auto got = looking->GetService("varlo.grpc.nobody");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(ErrNotFound()));
  // A name that is not valid UTF-8 is looked up too, not a failure of the encoder.
  got = looking->GetService("varlo.grpc.\xff");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(ErrNotFound()));
  bus->Stop();
  got = looking->GetService("varlo.grpc.nobody");
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(got.error().Is(ErrNotFound())) << got.error().Message();
  // Never connected before the bus went away: the connection fails.
  auto fresh = NewRegistry({bus->Address()});
  got = fresh->GetService("varlo.grpc.nobody");
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(got.error().Is(ErrNotFound()));
}

TEST_F(NatsRegistryTest, TheCachingSelectorKeepsALookup) {
  auto peer = FakePeer::Start({"varlo.grpc.acl"}, serving);
  ASSERT_TRUE(peer.ok());
  auto sel = NewCachingSelector(looking);
  auto first = sel->Select("varlo.grpc.acl");
  ASSERT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(first->address, (*peer)->Address());
  bus->Stop();  // a second lookup within the minute does not need the bus
  auto second = sel->Select("varlo.grpc.acl");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->address, (*peer)->Address());
  auto other = sel->Select("varlo.grpc.role");
  ASSERT_FALSE(other.ok());
  EXPECT_FALSE(other.error().Is(selector::ErrNotFound()));

  // With the time to keep over, the bus is asked again.
  auto expired = NewCachingSelector(looking, std::chrono::nanoseconds(0));
  EXPECT_FALSE(expired->Select("varlo.grpc.acl").ok());
}

// A registry whose lookups block until released, counting them.
class GateRegistry final : public Registry {
 public:
  Error Register(const Service&) override { return Error(); }
  Error Deregister(const Service&) override { return Error(); }
  Result<std::vector<Service>> GetService(const std::string& name) override {
    std::unique_lock<std::mutex> l(mu);
    lookups++;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
    if (name == "missing") return ErrNotFound();
    if (name == "broken") return Error::New("bus down");
    return std::vector<Service>{{name, "1", {}, {{"n1", "127.0.0.1:1", {}}}}};
  }
  Result<std::vector<Service>> ListServices() override { return std::vector<Service>{}; }
  std::string String() const override { return "gate"; }

  std::mutex mu;
  std::condition_variable cv;
  int lookups = 0;
  bool open = false;
};

TEST(CachingSelectorTest, ConcurrentSelectionsOfOneNameMakeOneLookup) {
  auto reg = std::make_shared<GateRegistry>();
  auto sel = NewCachingSelector(reg);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] { ok += sel->Select("varlo.grpc.user").ok(); });
  {
    std::unique_lock<std::mutex> l(reg->mu);
    reg->cv.wait(l, [&] { return reg->lookups == 1; });
  }
  for (int i = 0; i < 7; ++i) threads.emplace_back([&] { ok += sel->Select("varlo.grpc.user").ok(); });
  {
    std::lock_guard<std::mutex> l(reg->mu);
    reg->open = true;
    reg->cv.notify_all();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 8);
  EXPECT_EQ(reg->lookups, 1);

  // Failures are not kept, and keep their kind.
  EXPECT_TRUE(sel->Select("missing").error().Is(selector::ErrNotFound()));
  EXPECT_EQ(sel->Select("broken").error().Message(), "bus down");
  EXPECT_TRUE(sel->Select("missing").error().Is(selector::ErrNotFound()));
  EXPECT_EQ(reg->lookups, 4);
}

}  // namespace
}  // namespace dorvu::micro::registry::nats
