/*
 * Runs Pipeline on scripted selections instead of real searches and checks what reaches the
 * caller's channel. Fixed and Endless build the stages, Input gives the message they start from,
 * and RunPipeline passes the started run to Drain, which reads up to the completion, waits, and
 * gathers messages, completion count and errors into an Outcome. Messages are compared through
 * Key, which shows the paths and logins a message carries. The tests that cancel, close or drop a
 * run keep the handle themselves and compare the thread count before and after.
 */
#include "common/proto/jobs/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "common/proto/jobs/pipeline_test_util.h"

namespace jobs {
namespace {

using dorvu::context::Context;

using testing::Key;
using testing::NodeAt;
using testing::SettledThreadCount;
using testing::ThreadCount;
idm::User UserNamed(std::string login) { return testing::UserWith(std::move(login)); }

// A selection that sends `objects`, then (unless told not to) its completion,
// and returns `error`.
template <class T>
Stage<T> Fixed(std::vector<T> objects, bool collect = false, dorvu::Error error = {}, bool signal = true) {
  // Captures by value, because the stage is copied into the pipeline and outlives this call. The
  // second stage's selection also runs once per chain, so it must send the same list on every run
  // and change nothing it holds.
  return Stage<T>{collect, [=](const Context&, dorvu::SignalChannel<T>& out) {
                    for (const T& o : objects) {
                      if (!out.Send(o)) return dorvu::Error::New("queue closed");
                    }
                    if (signal) out.Send(std::nullopt);
                    return error;
                  }};
}

// A selection that never ends by itself: it sends until its queue refuses.
Stage<tree::Node> Endless(std::atomic<int>* sent) {
  // The counter is held by pointer and written from a pipeline thread, so it has to outlive the
  // run. The tests declare it before the handle, which is therefore destroyed, and its tasks
  // joined, first.
  return Stage<tree::Node>{false, [sent](const Context&, NodeChannel& out) {
                             for (int i = 0;; ++i) {
                               if (!out.Send(NodeAt("/n" + std::to_string(i)))) return dorvu::Error::New("stopped");
                               // Counts a node only after the channel has taken it; a refused send
                               // returns before this.
                               ++*sent;
                             }
                           }};
}

// The path and login here differ from those the stages select, so a key tells a replaced list from
// an untouched one: "/a,|input-user," means that the nodes were replaced and the users kept.
ActionMessage Input() {
  ActionMessage m;
  m.mutable_event()->PackFrom(NodeAt("/event"));
  *m.add_nodes() = NodeAt("/input");
  *m.add_users() = UserNamed("input-user");
  m.add_outputchain()->set_stringbody("earlier");
  return m;
}

struct Outcome {
  std::vector<ActionMessage> messages;
  int completions = 0;
  std::vector<dorvu::Error> errors;
};

// Reads `output` up to the completion on this thread, waits for the pipeline,
// then checks that nothing at all follows the completion.
Outcome Drain(std::unique_ptr<Pipeline> p, const std::shared_ptr<MessageChannel>& output) {
  Outcome run;
  // Two optionals are nested here: an empty outer one means the channel is closed, an empty inner
  // one is the completion. The loop has to leave at the completion, since the pipeline does not
  // close the output and a further Receive would wait for good.
  while (std::optional<std::optional<ActionMessage>> item = output->Receive()) {
    if (!item->has_value()) {
      ++run.completions;
      break;
    }
    run.messages.push_back(std::move(**item));
  }
  // Errors is complete only once Wait has returned, so the order of these two calls matters.
  p->Wait();
  run.errors = p->Errors();
  // Closing makes the second loop end when nothing is left instead of waiting. It comes after
  // Wait, when no task is left that could still be sending.
  output->Close();
  while (std::optional<std::optional<ActionMessage>> item = output->Receive()) {
    if (item->has_value()) {
      ADD_FAILURE() << "message after the completion";
    } else {
      // A surplus completion raises the count to 2, which the callers' check for exactly 1 then
      // reports.
      ++run.completions;
    }
  }
  return run;
}

std::vector<std::string> Keys(const Outcome& r) {
  std::vector<std::string> keys;
  for (const auto& m : r.messages) keys.push_back(Key(m));
  return keys;
}
std::vector<std::string> SortedKeys(const Outcome& r) {
  auto keys = Keys(r);
  std::sort(keys.begin(), keys.end());
  return keys;
}

using NodeStage = std::optional<Stage<tree::Node>>;
using UserStage = std::optional<Stage<idm::User>>;

Outcome RunPipeline(NodeStage nodes, UserStage users, std::size_t capacity = 0) {
  auto output = std::make_shared<MessageChannel>(capacity);
  return Drain(Pipeline::Start(Input(), std::move(nodes), std::move(users), Context::Background(), output), output);
}

TEST(Pipeline, WithoutStagesPassesTheMessageThrough) {
  Outcome r = RunPipeline(std::nullopt, std::nullopt);
  ASSERT_EQ(r.messages.size(), 1u);
  // Compares the whole message, since Key leaves out the event and the output chain.
  EXPECT_EQ(r.messages[0].SerializeAsString(), Input().SerializeAsString());
  EXPECT_EQ(r.completions, 1);
}

TEST(Pipeline, WithoutOutputNothingRuns) {
  // There is no channel to drain here, so the test uses the handle directly: Start must still
  // return one, Wait must return, and the refusal shows up as a single error.
  auto p = Pipeline::Start(Input(), Fixed<tree::Node>({NodeAt("/a")}), std::nullopt, Context::Background(), nullptr);
  p->Wait();
  ASSERT_EQ(p->Errors().size(), 1u);
}

// An empty selection gives two different results. Fanning out over nothing sends no message, while
// collecting nothing sends one message whose list is emptied: "|input-user," has lost even the
// "/input" it came with.
TEST(Pipeline, OneStage) {
  using V = std::vector<std::string>;
  struct Row {
    const char* what;
    NodeStage nodes;
    UserStage users;
    V want;
  } rows[] = {
      {"fan-out nodes", Fixed<tree::Node>({NodeAt("/a"), NodeAt("/b"), NodeAt("/c")}), std::nullopt,
       V{"/a,|input-user,", "/b,|input-user,", "/c,|input-user,"}},
      {"collect nodes", Fixed<tree::Node>({NodeAt("/a"), NodeAt("/b")}, true), std::nullopt, V{"/a,/b,|input-user,"}},
      {"collect nothing", Fixed<tree::Node>({}, true), std::nullopt, V{"|input-user,"}},
      {"fan-out users, nothing found", std::nullopt, Fixed<idm::User>({}), V{}},
      {"collect users", std::nullopt, Fixed<idm::User>({UserNamed("u1"), UserNamed("u2")}, true), V{"/input,|u1,u2,"}},
  };
  for (Row& r : rows) {
    // The result must not depend on how the output is buffered: 0 hands over directly, 1 fills up
    // at once, and 64 holds the largest case here (three messages and a completion) without a
    // reader.
    for (std::size_t capacity : {0u, 1u, 64u}) {
      Outcome run = RunPipeline(r.nodes, r.users, capacity);
      // Compared unsorted, because a single stage has to keep the order of its selection.
      EXPECT_EQ(Keys(run), r.want) << r.what;
      EXPECT_EQ(run.completions, 1) << r.what;
      for (const ActionMessage& m : run.messages) {
        // Only the selected member changes.
        EXPECT_EQ(m.event().SerializeAsString(), Input().event().SerializeAsString()) << r.what;
        EXPECT_EQ(m.outputchain_size(), 1) << r.what;
      }
    }
  }
}

// Each message of the first stage starts a run of the second: two nodes fanned out and two users
// fanned out give 2 x 2 = 4 messages, while two collected nodes are one message and give 2.
// Fanning out over no nodes leaves nothing to start from, but collecting none still gives one
// message, hence "|u1," and "|u2,".
TEST(Pipeline, TwoStages) {
  using V = std::vector<std::string>;
  auto two_nodes = [](bool collect) { return Fixed<tree::Node>({NodeAt("/a"), NodeAt("/b")}, collect); };
  auto two_users = [](bool collect) { return Fixed<idm::User>({UserNamed("u1"), UserNamed("u2")}, collect); };
  struct Row {
    const char* what;
    NodeStage nodes;
    UserStage users;
    V want;  // sorted: chains run side by side
  } rows[] = {
      {"2x2 fan-out", two_nodes(false), two_users(false), V{"/a,|u1,", "/a,|u2,", "/b,|u1,", "/b,|u2,"}},
      {"collect then fan-out", two_nodes(true), two_users(false), V{"/a,/b,|u1,", "/a,/b,|u2,"}},
      {"fan-out then collect", two_nodes(false), two_users(true), V{"/a,|u1,u2,", "/b,|u1,u2,"}},
      {"stage 0 selects nothing", Fixed<tree::Node>({}), two_users(false), V{}},
      {"stage 1 selects nothing", two_nodes(false), Fixed<idm::User>({}), V{}},
      {"collect nothing then fan-out", Fixed<tree::Node>({}, true), two_users(false), V{"|u1,", "|u2,"}},
  };
  for (Row& r : rows) {
    for (std::size_t capacity : {0u, 64u}) {
      Outcome run = RunPipeline(r.nodes, r.users, capacity);
      EXPECT_EQ(SortedKeys(run), r.want) << r.what;
      EXPECT_EQ(run.completions, 1) << r.what;
    }
  }
}

TEST(Pipeline, WithinAChainTheSelectionOrderIsKept) {
  std::vector<idm::User> users;
  // Numbers from 100 to 119 have equal width, so string order matches sending order. Counting from
  // 0 would put "u10" before "u2" and break the is_sorted check.
  for (int i = 0; i < 20; ++i) users.push_back(UserNamed("u" + std::to_string(100 + i)));
  Outcome run = RunPipeline(Fixed<tree::Node>({NodeAt("/a"), NodeAt("/b"), NodeAt("/c")}), Fixed<idm::User>(users));
  ASSERT_EQ(run.messages.size(), 60u);
  std::map<std::string, std::vector<std::string>> per_node;
  // Both stages fan out, so a message holds one node and one user and index 0 is valid. Grouping
  // by node looks at each chain alone, as messages of different chains may interleave.
  for (const auto& m : run.messages) per_node[m.nodes(0).path()].push_back(m.users(0).login());
  for (const auto& [node, logins] : per_node) EXPECT_TRUE(std::is_sorted(logins.begin(), logins.end())) << node;
}

TEST(Pipeline, FailedSelectionsEndTheirStageAndAreRecorded) {
  // Sends one object, signals, and reports a receive failure.
  Outcome failed =
      RunPipeline(Fixed<tree::Node>({NodeAt("/a")}, false, dorvu::Error::New("stream broke")), std::nullopt);
  // The object sent before the failure is still delivered; the error does not take it back.
  EXPECT_EQ(Keys(failed), std::vector<std::string>{"/a,|input-user,"});
  EXPECT_EQ(failed.completions, 1);
  ASSERT_EQ(failed.errors.size(), 1u);
  EXPECT_EQ(failed.errors[0].Message(), "stream broke");

  // A selection that returns without its completion still ends its stage.
  Outcome silent = RunPipeline(Fixed<tree::Node>({NodeAt("/a")}), Fixed<idm::User>({UserNamed("u")}, false, {}, false));
  EXPECT_EQ(Keys(silent), std::vector<std::string>{"/a,|u,"});
  EXPECT_EQ(silent.completions, 1);
}

TEST(Pipeline, CancelMidStreamEndsEveryTask) {
  // The baseline is taken before any pipeline exists, so a thread left behind shows as a higher
  // count at the end.
  const int before = ThreadCount();
  for (bool two_stages : {false, true}) {
    std::atomic<int> sent{0};
    auto output = std::make_shared<MessageChannel>(0);
    UserStage users;
    if (two_stages) users = Fixed<idm::User>({UserNamed("u1"), UserNamed("u2")});
    auto p = Pipeline::Start(Input(), Endless(&sent), users, Context::Background(), output);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(output->Receive().has_value());
    // The consumer stops reading: every task is waiting somewhere.
    p->Cancel();
    p->Wait();
    EXPECT_TRUE(p->Cancelled());
    // Endless returns an error when its send is refused, but a selection stopped by Cancel does
    // not count as failed.
    EXPECT_TRUE(p->Errors().empty());
    EXPECT_FALSE(output->closed());  // the caller's channel is the caller's
    p.reset();
    EXPECT_EQ(SettledThreadCount(before), before);
  }
}

TEST(Pipeline, ClosingTheOutputStopsTheRun) {
  const int before = ThreadCount();
  std::atomic<int> sent{0};
  auto output = std::make_shared<MessageChannel>(0);
  auto p = Pipeline::Start(Input(), Endless(&sent), Fixed<idm::User>({UserNamed("u")}), Context::Background(), output);
  ASSERT_TRUE(output->Receive().has_value());
  output->Close();
  // Nobody calls Cancel here: the run has to notice the closed channel by itself. Waiting first
  // ensures that it has done so before Cancelled is read.
  p->Wait();
  EXPECT_TRUE(p->Cancelled());
  p.reset();
  EXPECT_EQ(SettledThreadCount(before), before);
}

TEST(Pipeline, StageWithoutSelectionEndsEmpty) {
  // The default stage holds an empty std::function. The run must end it as an empty stage with one
  // recorded error, not call it.
  Outcome run = RunPipeline(Stage<tree::Node>{}, std::nullopt);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(run.completions, 1);
  EXPECT_EQ(run.errors.size(), 1u);
}

TEST(Pipeline, DroppingTheHandleStopsAndJoins) {
  const int before = ThreadCount();
  std::atomic<int> sent{0};
  auto output = std::make_shared<MessageChannel>(1);
  {
    // The handle goes out of scope without Cancel or Wait while Endless is still producing, so the
    // destructor alone has to stop and join the tasks.
    auto p =
        Pipeline::Start(Input(), Endless(&sent), Fixed<idm::User>({UserNamed("u")}), Context::Background(), output);
    while (sent.load() < 3) output->Receive();
  }
  EXPECT_EQ(SettledThreadCount(before), before);
}

TEST(Pipeline, ChainsRunOnABoundedNumberOfThreads) {
  const int before = ThreadCount();
  std::vector<tree::Node> nodes;
  for (int i = 0; i < 200; ++i) nodes.push_back(NodeAt("/n" + std::to_string(i)));
  auto output = std::make_shared<MessageChannel>(0);
  auto p = Pipeline::Start(Input(), Fixed<tree::Node>(nodes),
                           Fixed<idm::User>({UserNamed("u1"), UserNamed("u2"), UserNamed("u3")}), Context::Background(),
                           output);
  int most = 0;
  std::set<std::string> seen;
  while (auto item = output->Receive()) {
    // Sampled at each item received, while chains are at work. With kMaxChains at 4 the limit is 2
    // + 2 * 4 = 10 threads, far below the 200 selected nodes.
    most = std::max(most, ThreadCount() - before);
    if (!item->has_value()) break;
    seen.insert(Key(**item));
  }
  p->Wait();
  // 200 nodes with 3 users each make 600 distinct keys, so a lost message lowers the size.
  EXPECT_EQ(seen.size(), 600u);
  EXPECT_LE(most, 2 + 2 * Pipeline::kMaxChains);
}

// Many short runs, normal and cancelled at varying points: no hang, no lost
// message, one completion (run under ThreadSanitizer as well).
TEST(Pipeline, StressLoop) {
  const int before = ThreadCount();
  for (int round = 0; round < 150; ++round) {
    // The capacity cycles through 0, 1 and 2, so the full runs meet both direct hand-over and
    // buffered output.
    Outcome run = RunPipeline(Fixed<tree::Node>({NodeAt("/a"), NodeAt("/b"), NodeAt("/c")}),
                              Fixed<idm::User>({UserNamed("u1"), UserNamed("u2")}), round % 3);
    ASSERT_EQ(run.messages.size(), 6u);
    ASSERT_EQ(run.completions, 1);

    std::atomic<int> sent{0};
    auto output = std::make_shared<MessageChannel>(round % 2);
    auto p =
        Pipeline::Start(Input(), Endless(&sent), Fixed<idm::User>({UserNamed("u")}), Context::Background(), output);
    // Takes 0 to 6 messages before cancelling, so the stop falls at different points, including
    // right after the start. There is no Wait: the handle's destructor joins at the end of each
    // round, before the counter it uses goes away.
    for (int i = 0; i < round % 7; ++i) output->Receive();
    p->Cancel();
  }
  EXPECT_EQ(SettledThreadCount(before), before);
}

}  // namespace
}  // namespace jobs
