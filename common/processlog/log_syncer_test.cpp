/*
 * Runs the syncer against an in-memory service whose streams can be told to refuse an open or a
 * send. The syncer's sender task calls the opener and the streams, while the test thread queues
 * records and waits on the condition variable that a successful send notifies. Each test declares
 * the service before the syncer, so the syncer's destructor joins the sender while the service
 * still exists.
 */
#include "common/processlog/log_syncer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace dorvu::log {
namespace {

using Pairs = std::map<std::string, std::string>;

// Streams that record what they receive; stream `n` fails on its send number
// `fail_at[n]` (counted from 1; 0: never).
struct FakeService {
  std::mutex mu;
  std::condition_variable cv;
  int opens = 0;
  int failing_opens = 0;  // the first attempts fail
  std::vector<int> fail_at;
  std::vector<std::vector<Pairs>> streams;

  LogStreamOpener Opener() {
    return [this]() -> Result<std::unique_ptr<LogSyncStream>> {
      std::lock_guard<std::mutex> lock(mu);
      // Failed attempts count in opens but add no entry to streams, so stream numbers cover
      // successful opens only: with failing_opens = 8, attempts 1 to 8 fail and the ninth becomes
      // stream 0.
      if (opens++ < failing_opens) return Error::New("service not found");
      streams.emplace_back();
      return std::unique_ptr<LogSyncStream>(new Stream(this, static_cast<int>(streams.size()) - 1));
    };
  }
  struct Stream : LogSyncStream {
    Stream(FakeService* s, int n) : s(s), n(n) {}
    Error Send(const log_pb::Log& record) override {
      std::lock_guard<std::mutex> lock(s->mu);
      ++sends;
      // A stream numbered past the end of fail_at never fails. The refused send is counted but its
      // record is not stored, so a resent record shows up once, on the stream that took it.
      if (n < static_cast<int>(s->fail_at.size()) && s->fail_at[n] == sends) return Error::New("stream cut");
      s->streams[n].emplace_back(record.message().begin(), record.message().end());
      s->cv.notify_all();
      return Error();
    }
    Error Close() override { return Error(); }
    FakeService* s;
    int n;
    int sends = 0;
  };
  // Takes no lock itself: the caller must hold mu, as the wait predicate below does.
  size_t Received() {
    size_t total = 0;
    for (const auto& s : streams) total += s.size();
    return total;
  }
  // Waits until `n` records have arrived, for up to a minute (a guard).
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::minutes(1), [&] { return Received() >= n; });
  }
};

TEST(LogSyncerTest, TextPairsOnly) {
  EXPECT_EQ(LogSyncer::TextPairs(R"({"level":"info","msg":"m","n":1,"b":true,"o":{"x":"y"},"l":["z"]})"),
            (Pairs{{"level", "info"}, {"msg", "m"}}));
  EXPECT_EQ(LogSyncer::TextPairs("not json"), Pairs{});
  EXPECT_EQ(LogSyncer::TextPairs(R"(["a"])"), Pairs{});
  EXPECT_EQ(LogSyncer::TextPairs("{\"a\":\"1\"}\n"), (Pairs{{"a", "1"}}));
}

TEST(LogSyncerTest, SendsInOrderAndResendsOnTheNextStream) {
  FakeService service;
  service.fail_at = {3};  // the first stream breaks on its third send
  LogSyncerOptions o;
  o.open = service.Opener();
  o.min_pause = std::chrono::milliseconds(1);
  LogSyncer syncer(o);
  for (int i = 0; i < 5; ++i) syncer.Write("{\"msg\":\"" + std::to_string(i) + "\"}");
  ASSERT_TRUE(service.WaitFor(5));
  std::lock_guard<std::mutex> lock(service.mu);
  // Records 0 and 1 arrive, the third send fails with record 2, and the second stream starts with
  // that same record.
  ASSERT_EQ(service.streams.size(), 2u);
  EXPECT_EQ(service.streams[0], (std::vector<Pairs>{{{"msg", "0"}}, {{"msg", "1"}}}));
  EXPECT_EQ(service.streams[1], (std::vector<Pairs>{{{"msg", "2"}}, {{"msg", "3"}}, {{"msg", "4"}}}));
  EXPECT_EQ(syncer.Dropped(), 0u);
}

TEST(LogSyncerTest, PausesGrowWhileTheServiceIsMissing) {
  FakeService service;
  service.failing_opens = 8;
  std::vector<std::chrono::milliseconds> pauses;
  std::mutex pauses_mu;
  LogSyncerOptions o;
  o.open = service.Opener();
  o.min_pause = std::chrono::milliseconds(1);
  o.max_pause = std::chrono::milliseconds(16);
  o.on_pause = [&](std::chrono::milliseconds p) {
    std::lock_guard<std::mutex> lock(pauses_mu);
    pauses.push_back(p);
  };
  LogSyncer syncer(o);
  syncer.Write(R"({"msg":"waits"})");
  ASSERT_TRUE(service.WaitFor(1));
  std::lock_guard<std::mutex> lock(pauses_mu);
  using ms = std::chrono::milliseconds;
  // One pause for each of the eight failed opens: doubling from 1 reaches the limit of 16 at the
  // fifth and stays there.
  EXPECT_EQ(pauses, (std::vector<ms>{ms(1), ms(2), ms(4), ms(8), ms(16), ms(16), ms(16), ms(16)}));
  EXPECT_EQ(service.streams[0], (std::vector<Pairs>{{{"msg", "waits"}}}));
}

TEST(LogSyncerTest, RecordFailingOnEveryStreamIsDroppedAndFullQueueDrops) {
  FakeService service;
  service.fail_at = {1, 1, 1};  // three streams refuse the first record
  LogSyncerOptions o;
  o.open = service.Opener();
  o.min_pause = std::chrono::milliseconds(1);
  LogSyncer syncer(o);
  syncer.Write(R"({"msg":"poison"})");
  syncer.Write(R"({"msg":"next"})");
  ASSERT_TRUE(service.WaitFor(1));
  {
    std::lock_guard<std::mutex> lock(service.mu);
    // The first record uses up the default three attempts on streams 0, 1 and 2 and is dropped;
    // stream 3 lies past fail_at and takes the next one.
    EXPECT_EQ(service.streams[3], (std::vector<Pairs>{{{"msg", "next"}}}));
  }
  EXPECT_EQ(syncer.Dropped(), 1u);

  LogSyncerOptions none;  // no service at all
  none.capacity = 2;
  none.min_pause = std::chrono::milliseconds(1);
  LogSyncer blocked(none);
  for (int i = 0; i < 10000; ++i) blocked.Write(R"({"msg":"x"})");  // never blocks
  // Two records fill the queue and the other 10000 - 2 are dropped. The exact count needs the
  // sender to leave records queued while it has no stream.
  EXPECT_EQ(blocked.Dropped(), 9998u);
}

}  // namespace
}  // namespace dorvu::log
