/*
 * Runs the channel with real threads to check hand-over, buffering, closing, stopping and the
 * completion signal. The blocking tests start a thread, pause, look at its state, then release it
 * by a receive, a close or a stop request. Results are read after the join, which makes the
 * thread's writes visible. The last two tests repeat one scenario over several capacities, with 0
 * included because a hand-over takes its own path through Send and Receive.
 */
#include "common/concurrency/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <stop_token>
#include <thread>
#include <vector>

namespace dorvu {
namespace {

// Gives a blocked thread the chance to run; a correct channel keeps it blocked
// however long we wait, so this only bounds how hard the test looks.
void LetOthersRun() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(Channel, HandOverWaitsForTheReceiver) {
  Channel<int> ch(0);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.Send(7));
    sent = true;
  });
  LetOthersRun();
  // `sent` is set only after Send returns, so false here means that the sender is still waiting
  // although its item is already queued.
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(ch.Receive(), 7);
  sender.join();
  EXPECT_TRUE(sent.load());
}

TEST(Channel, CloseReleasesAHandOverSenderWithoutDelivering) {
  Channel<int> ch(0);
  std::atomic<int> result{-1};
  // The start value -1 differs from both outcomes, so a 0 later proves that Send returned false.
  std::thread sender([&] { result = ch.Send(7) ? 1 : 0; });
  LetOthersRun();
  ch.Close();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(ch.Receive(), std::nullopt);
}

TEST(Channel, CapacityOneHoldsOneItemThenWaits) {
  Channel<int> ch(1);
  EXPECT_TRUE(ch.Send(1));  // no receiver needed
  std::atomic<bool> second{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.Send(2));
    second = true;
  });
  LetOthersRun();
  // The first item still fills the only slot. The Receive below frees it, and the next Receive
  // waits, if need be, for the second item.
  EXPECT_FALSE(second.load());
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_EQ(ch.Receive(), 2);
  sender.join();
  EXPECT_TRUE(second.load());
}

TEST(Channel, ClosedChannelDrainsThenReportsClosed) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.Send(1));
  EXPECT_TRUE(ch.Send(2));
  ch.Close();
  ch.Close();  // idempotent
  EXPECT_FALSE(ch.Send(3));
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_EQ(ch.Receive(), 2);
  EXPECT_EQ(ch.Receive(), std::nullopt);
  EXPECT_TRUE(ch.closed());
}

TEST(Channel, CloseWakesAWaitingReceiver) {
  Channel<int> ch(0);
  // Starts with a value so that the empty result must come from Receive.
  std::optional<int> got = 5;
  std::thread receiver([&] { got = ch.Receive(); });
  LetOthersRun();
  ch.Close();
  receiver.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(Channel, StopReleasesOneWaiterAndLeavesTheChannelOpen) {
  Channel<int> ch(0);
  std::stop_source stop;
  std::atomic<int> result{-1};
  std::thread sender([&] { result = ch.Send(1, stop.get_token()) ? 1 : 0; });
  std::optional<int> got = 5;
  std::stop_source stop_receiver;
  std::thread receiver([&] {
    // The receiver waits on a channel of its own; on `ch` it would take the item that the sender
    // must withdraw.
    Channel<int> empty(1);
    got = empty.Receive(stop_receiver.get_token());
  });
  LetOthersRun();
  stop.request_stop();
  stop_receiver.request_stop();
  sender.join();
  receiver.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(got, std::nullopt);
  EXPECT_FALSE(ch.closed());
  // The withdrawn item was not delivered; the channel still works.
  std::thread next([&] { EXPECT_TRUE(ch.Send(2)); });
  EXPECT_EQ(ch.Receive(), 2);
  next.join();
}

// Items first, then exactly one completion, on every capacity.
TEST(SignalChannel, ItemsThenOneCompletion) {
  for (std::size_t capacity : {0u, 1u, 8u}) {
    auto ch = std::make_shared<SignalChannel<int>>(capacity);
    std::thread producer([ch] {
      for (int i = 0; i < 500; ++i) ch->Send(i);
      ch->Send(std::nullopt);
    });
    std::vector<int> got;
    int completions = 0;
    // Two levels of optional are at work: an empty outer one means closed, an empty inner one is
    // the completion signal. After the signal the loop closes the channel and continues, so the
    // next Receive returns empty and ends it.
    while (auto item = ch->Receive()) {
      if (!item->has_value()) {
        ++completions;
        ch->Close();
        continue;
      }
      EXPECT_EQ(completions, 0) << "item after completion";
      got.push_back(**item);
    }
    producer.join();
    std::vector<int> want(500);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(got, want) << "capacity " << capacity;
    EXPECT_EQ(completions, 1);
  }
}

// Many producers and consumers: every accepted item is received exactly once,
// and a close in the middle leaves no thread blocked.
TEST(Channel, ManyProducersAndConsumers) {
  for (std::size_t capacity : {0u, 1u, 4u}) {
    for (bool close_early : {false, true}) {
      Channel<int> ch(capacity);
      std::atomic<long> sent_sum{0}, received_sum{0};
      std::vector<std::thread> threads;
      for (int p = 0; p < 4; ++p) {
        threads.emplace_back([&, p] {
          for (int i = 1; i <= 200; ++i) {
            // Offsets of 1000 keep the values of the producers apart, as `i` stops at 200.
            int v = p * 1000 + i;
            if (!ch.Send(v)) return;
            sent_sum += v;
          }
        });
      }
      for (int c = 0; c < 3; ++c) {
        threads.emplace_back([&] {
          while (auto v = ch.Receive()) received_sum += *v;
        });
      }
      if (close_early) {
        // Producers may still be sending. A refused value ends its producer before being added, so
        // the sums must agree wherever the close falls.
        ch.Close();
      } else {
        // The producers were started first and are threads 0 to 3. Joining them before the close
        // lets every value through, and both sums reach 1280400.
        for (int p = 0; p < 4; ++p) threads[p].join();
        ch.Close();
      }
      for (auto& t : threads) {
        if (t.joinable()) t.join();
      }
      EXPECT_EQ(sent_sum.load(), received_sum.load()) << "capacity " << capacity;
    }
  }
}

}  // namespace
}  // namespace dorvu
