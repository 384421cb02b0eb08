// The log syncer against a fake log service registered as "varlo.grpc.log"
// in the NATS registry of a real nats-server.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "common/micro/micro.h"
#include "common/micro/registry/nats/nats.h"
#include "common/processlog/log_syncer.h"
#include "common/proto/log/log_client.h"
#include "tests/fixtures/fake_peer.h"
#include "tests/fixtures/nats_server.h"
#include "tests/fixtures/thread_count.h"

namespace dorvu::log {
namespace {

using fixtures::Decode;
using fixtures::FakePeer;
using fixtures::Reply;
using fixtures::Shape;
using fixtures::ThreadCount;
using Pairs = std::map<std::string, std::string>;

constexpr const char* kPutLog = "/log.LogRecorder/PutLog";

constexpr const char* kService = "varlo.grpc.log";

// Every record the peer received, stream by stream.
std::vector<std::vector<Pairs>> Received(const FakePeer& peer) {
  std::vector<std::vector<Pairs>> out;
  for (const auto& call : peer.CallsTo(kPutLog)) {
    out.emplace_back();
    for (const auto& f : call.frames) {
      auto l = Decode<log_pb::Log>(f);
      out.back().emplace_back(l.message().begin(), l.message().end());
    }
  }
  return out;
}

size_t Count(const FakePeer& peer) {
  size_t n = 0;
  for (const auto& s : Received(peer)) n += s.size();
  return n;
}

// Waits until `done` holds, for up to a minute: a guard, never a pace.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Waits until the peer holds `n` records.
bool WaitForRecords(const FakePeer& peer, size_t n) {
  return WaitUntil([&] { return Count(peer) >= n; });
}

// A PutLog stream that, before each send after its first, waits until the
// service's end of the stream has reached the client (a stream the service
// has dropped answers a receive with its error), so that send is the one that
// fails. It waits on the syncer's own sending thread, the only user of the
// stream.
class EndAwaitingStream final : public LogSyncStream {
 public:
  explicit EndAwaitingStream(std::unique_ptr<log_pb::LogRecorder_PutLogClient> s) : s_(std::move(s)) {}
  Error Send(const log_pb::Log& record) override {
    if (sends_++ > 0) {
      log_pb::RecorderPutResponse rsp;
      EXPECT_TRUE(s_->RecvMsg(&rsp)) << "the service kept the stream open";
    }
    return s_->Send(record);
  }
  Error Close() override { return s_->Close(); }

 private:
  std::unique_ptr<log_pb::LogRecorder_PutLogClient> s_;
  int sends_ = 0;
};

class LogSyncerPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nats = fixtures::NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().Message();
    nats_ = std::move(*nats);
    registry_ = std::make_shared<micro::registry::nats::NatsRegistry>(std::vector<std::string>{nats_->Url()});
  }
  // The fake log service: reads the stream frame by frame and keeps it open.
  std::unique_ptr<FakePeer> StartPeer() {
    auto peer = FakePeer::Start({kService}, registry_);
    if (!peer.ok()) return nullptr;
    (*peer)->Script(kPutLog, Shape::kBidi, Reply{});
    return std::move(*peer);
  }
  LogStreamOpener Opener() {
    auto registry = registry_;
    return PutLogOpener(kService, [registry] { return micro::NewClient({micro::Registry(registry)}); });
  }
  std::unique_ptr<fixtures::NatsServer> nats_;
  std::shared_ptr<micro::registry::Registry> registry_;
};

TEST_F(LogSyncerPeerTest, TextFieldsArriveAsOneLogRecord) {
  auto peer = StartPeer();
  ASSERT_TRUE(peer);
  LogSyncerOptions o;
  o.open = Opener();
  LogSyncer syncer(o);
  syncer.Write(R"({"level":"info","ts":"2024-03-05T14:07:09Z","msg":"hello","n":3,"ok":true})" "\n");
  syncer.Write("not json\n");
  ASSERT_TRUE(WaitForRecords(*peer, 2));
  auto got = Received(*peer);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<Pairs>{{{"level", "info"}, {"ts", "2024-03-05T14:07:09Z"}, {"msg", "hello"}}, {}}));
  auto calls = peer->CallsTo(kPutLog);
  EXPECT_EQ(calls[0].metadata.count("timeout"), 1u);
  EXPECT_EQ(calls[0].metadata.find("timeout")->second, "3600000000000");
}

TEST_F(LogSyncerPeerTest, RecordsAfterADroppedStreamArriveOnANewStream) {
  auto peer = StartPeer();
  ASSERT_TRUE(peer);
  std::atomic<int> calls{0};
  // The first stream is dropped by the service after its first record.
  peer->Script(kPutLog, Shape::kBidi, [&calls](const std::vector<std::string>& requests) {
    Reply r;
    if (requests.size() == 1 && calls++ == 0) r.error = Error::New("dropped");
    return r;
  });
  // The first stream waits for the service's end of it before its next send;
  // the later ones are the syncer's own PutLog streams.
  LogStreamOpener plain = Opener();
  auto registry = registry_;
  LogSyncerOptions o;
  o.open = [plain, registry, opened = 0]() mutable -> Result<std::unique_ptr<LogSyncStream>> {
    if (opened++ > 0) return plain();
    auto stub = log_pb::NewLogRecorderClient(kService, micro::NewClient({micro::Registry(registry)}));
    // The time-out only guards the wait for the end of the stream.
    auto stream = stub->PutLog(context::Background(), {micro::WithRequestTimeout(std::chrono::minutes(1))});
    if (!stream.ok()) return stream.error();
    return std::unique_ptr<LogSyncStream>(new EndAwaitingStream(std::move(*stream)));
  };
  o.min_pause = std::chrono::milliseconds(10);
  LogSyncer syncer(o);
  syncer.Write(R"({"msg":"first"})");
  ASSERT_TRUE(WaitForRecords(*peer, 1));
  for (int i = 0; i < 5; ++i) syncer.Write("{\"msg\":\"" + std::to_string(i) + "\"}");
  ASSERT_TRUE(WaitForRecords(*peer, 6));
  auto got = Received(*peer);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::vector<Pairs>{{{"msg", "first"}}}));
  EXPECT_EQ(got[1], (std::vector<Pairs>{{{"msg", "0"}}, {{"msg", "1"}}, {{"msg", "2"}}, {{"msg", "3"}},
                                        {{"msg", "4"}}}));
  EXPECT_EQ(syncer.Dropped(), 0u);
}

TEST_F(LogSyncerPeerTest, WaitsForAMissingServiceAtABoundedRate) {
  std::atomic<int> attempts{0};
  LogStreamOpener real = Opener();
  LogSyncerOptions o;
  o.open = [&]() {
    ++attempts;
    return real();
  };
  o.min_pause = std::chrono::milliseconds(20);
  o.max_pause = std::chrono::milliseconds(80);
  auto start = std::chrono::steady_clock::now();
  LogSyncer syncer(o);
  for (int i = 0; i < 3; ++i) syncer.Write("{\"msg\":\"" + std::to_string(i) + "\"}");
  ASSERT_TRUE(WaitUntil([&] { return attempts.load() >= 3; }));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Never more than one attempt per shortest pause.
  EXPECT_LE(attempts.load(), 1 + elapsed.count() / 20);
  EXPECT_GE(attempts.load(), 2);

  auto peer = StartPeer();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitForRecords(*peer, 3));
  EXPECT_EQ(Received(*peer).back(), (std::vector<Pairs>{{{"msg", "0"}}, {{"msg", "1"}}, {{"msg", "2"}}}));
}

TEST_F(LogSyncerPeerTest, ManyWritesUseABoundedNumberOfThreads) {
  auto peer = StartPeer();
  ASSERT_TRUE(peer);
  LogSyncerOptions o;
  o.open = Opener();
  LogSyncer syncer(o);
  int before = ThreadCount();
  int most = before;
  for (int i = 0; i < 10000; ++i) {
    syncer.Write("{\"msg\":\"" + std::to_string(i) + "\"}");
    if (i % 1000 == 0) most = std::max(most, ThreadCount());
  }
  ASSERT_TRUE(WaitForRecords(*peer, 10000));
  most = std::max(most, ThreadCount());
  EXPECT_LE(most, before + 16);
  auto got = Received(*peer);
  ASSERT_EQ(got.size(), 1u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(got[0][i].at("msg"), std::to_string(i));
}

}  // namespace
}  // namespace dorvu::log
