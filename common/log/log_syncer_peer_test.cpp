// The log syncer against a fake log service on the RPC layer's own server.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/log/log_syncer.h"
#include "tests/fixtures/fake_peer.h"

namespace dorvu::log {
namespace {

using fixtures::Decode;
using fixtures::FakePeer;
using fixtures::Reply;
using fixtures::Shape;
using Pairs = std::map<std::string, std::string>;

constexpr const char* kPutLog = "/log.LogRecorder/PutLog";

// A fresh service name per test, so tests never meet in the registry.
std::string ServiceName() {
  // The name depends only on the running test, so the peer and the opener of one test get the same
  // one and find each other.
  return "varlo.grpc.log." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Every record the peer received, stream by stream.
std::vector<std::vector<Pairs>> Received(const FakePeer& peer) {
  std::vector<std::vector<Pairs>> out;
  for (const auto& call : peer.CallsTo(kPutLog)) {
    // Added before the frames are read, so a call without frames still counts as a stream.
    out.emplace_back();
    for (const auto& f : call.frames) {
      auto l = Decode<log_pb::Log>(f);
      // Pairs is a sorted map, so comparisons do not depend on the field order in the message.
      out.back().emplace_back(l.message().begin(), l.message().end());
    }
  }
  return out;
}

// Sums over all streams, so the count carries on when the syncer moves to a new one.
size_t Count(const FakePeer& peer) {
  size_t n = 0;
  for (const auto& s : Received(peer)) n += s.size();
  return n;
}

// Waits (up to a minute) until the peer holds `n` records.
bool WaitForRecords(const FakePeer& peer, size_t n) {
  // 6000 rounds of 10 ms make up the minute; the time spent in Count comes on top.
  for (int i = 0; i < 6000; ++i) {
    if (Count(peer) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Linux lists one entry per thread of the process here. Names starting with a dot are skipped, and
// an unreadable directory gives 0.
size_t ThreadCount() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

std::unique_ptr<FakePeer> StartPeer(const std::string& name) {
  auto peer = FakePeer::Start({name});
  // Callers turn the null into a test failure with ASSERT_TRUE.
  if (!peer.ok()) return nullptr;
  // Reads the stream frame by frame and keeps it open.
  (*peer)->Script(kPutLog, Shape::kBidi, Reply{});
  return std::move(*peer);
}

TEST(LogSyncerPeerTest, TextFieldsArriveAsOneLogRecord) {
  auto peer = StartPeer(ServiceName());
  ASSERT_TRUE(peer);
  LogSyncer syncer([&] {
    LogSyncerOptions o;
    o.open = PutLogOpener(ServiceName());
    return o;
  }());
  syncer.Write(R"({"level":"info","ts":"2024-03-05T14:07:09Z","msg":"hello","n":3,"ok":true})" "\n");
  // Not JSON, so it has no text fields, yet it must arrive as an empty record rather than vanish.
  syncer.Write("not json\n");
  ASSERT_TRUE(WaitForRecords(*peer, 2));
  auto got = Received(*peer);
  ASSERT_EQ(got.size(), 1u);
  // n and ok are missing because a number and a boolean are not text.
  EXPECT_EQ(got[0], (std::vector<Pairs>{{{"level", "info"}, {"ts", "2024-03-05T14:07:09Z"}, {"msg", "hello"}}, {}}));
  auto calls = peer->CallsTo(kPutLog);
  EXPECT_EQ(calls[0].metadata.count("timeout"), 1u);
  // One hour in nanoseconds: 3600 s times 1,000,000,000.
  EXPECT_EQ(calls[0].metadata.find("timeout")->second, "3600000000000");
}

TEST(LogSyncerPeerTest, RecordsAfterADroppedStreamArriveOnANewStream) {
  auto peer = StartPeer(ServiceName());
  ASSERT_TRUE(peer);
  std::atomic<int> calls{0};
  // The first stream is dropped by the service after its first record.
  peer->Script(kPutLog, Shape::kBidi, [&calls](const std::vector<std::string>& requests) {
    Reply r;
    // The size test comes first, so calls rises only at a stream's first record. Stream one sees 0
    // and fails; stream two sees 1 and goes on.
    if (requests.size() == 1 && calls++ == 0) r.error = Error::New("dropped");
    return r;
  });
  LogSyncerOptions o;
  o.open = PutLogOpener(ServiceName());
  o.min_pause = std::chrono::milliseconds(10);
  LogSyncer syncer(o);
  syncer.Write(R"({"msg":"first"})");
  ASSERT_TRUE(WaitForRecords(*peer, 1));
  // Let the end of the dropped stream reach the client.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 5; ++i) syncer.Write("{\"msg\":\"" + std::to_string(i) + "\"}");
  ASSERT_TRUE(WaitForRecords(*peer, 6));
  auto got = Received(*peer);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::vector<Pairs>{{{"msg", "first"}}}));
  // Record 0 heads the second stream: a new stream is opened only after a failed send, and the
  // record that failed stays at the front of the queue.
  EXPECT_EQ(got[1], (std::vector<Pairs>{{{"msg", "0"}}, {{"msg", "1"}}, {{"msg", "2"}}, {{"msg", "3"}},
                                        {{"msg", "4"}}}));
  EXPECT_EQ(syncer.Dropped(), 0u);
}

TEST(LogSyncerPeerTest, WaitsForAMissingServiceAtABoundedRate) {
  // attempts and real are declared before the syncer, so they outlive the sender thread that uses
  // them through the opener.
  std::atomic<int> attempts{0};
  LogStreamOpener real = PutLogOpener(ServiceName());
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
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Never more than one attempt per shortest pause.
  EXPECT_LE(attempts.load(), 1 + elapsed.count() / 20);
  EXPECT_GE(attempts.load(), 2);

  auto peer = StartPeer(ServiceName());
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitForRecords(*peer, 3));
  // The records written while no service was there arrive complete and in order, since failed
  // opens do not use up their attempts.
  EXPECT_EQ(Received(*peer).back(), (std::vector<Pairs>{{{"msg", "0"}}, {{"msg", "1"}}, {{"msg", "2"}}}));
}

TEST(LogSyncerPeerTest, ManyWritesUseABoundedNumberOfThreads) {
  auto peer = StartPeer(ServiceName());
  ASSERT_TRUE(peer);
  LogSyncerOptions o;
  o.open = PutLogOpener(ServiceName());
  LogSyncer syncer(o);
  // Taken after the syncer is built, so its sender thread is already part of the baseline.
  size_t before = ThreadCount();
  size_t most = before;
  for (int i = 0; i < 10000; ++i) {
    syncer.Write("{\"msg\":\"" + std::to_string(i) + "\"}");
    // Sampled during the writes, ten times in all, to catch threads that would be gone by the end.
    if (i % 1000 == 0) most = std::max(most, ThreadCount());
  }
  ASSERT_TRUE(WaitForRecords(*peer, 10000));
  most = std::max(most, ThreadCount());
  // One thread per record would go far beyond 16 extra; a single sender serves the whole queue.
  EXPECT_LE(most, before + 16);
  auto got = Received(*peer);
  ASSERT_EQ(got.size(), 1u);
  // With one stream, a record's position must equal its write number, which proves that none was
  // lost, doubled or reordered.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(got[0][i].at("msg"), std::to_string(i));
}

}  // namespace
}  // namespace dorvu::log
