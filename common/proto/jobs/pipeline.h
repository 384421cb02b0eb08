// The running selection stages of a job action: one input message turned into
// the messages the action runs on, sent on the caller's channel followed by
// exactly one completion (an empty optional).
//
// A Pipeline is a handle on the tasks of one run. Its work runs on a bounded
// set of threads that it owns (never one per selected object): at most
// 2 + 2 * kMaxChains. Cancel stops every task (waiting sends and receives give
// up, open streams are cancelled through the context); the destructor cancels
// and joins, so no task outlives its handle. Wait, Cancel and Errors may be
// called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "common/concurrency/channel.h"
#include "common/context/context.h"
#include "common/error.h"
#include "common/proto/idm/idm.pb.h"
#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/jobs/selector.h"
#include "common/proto/tree/tree.pb.h"

namespace jobs {

// The caller's channel: messages, then one completion.
using MessageChannel = dorvu::SignalChannel<ActionMessage>;

// One selection stage: whether it collects its objects into one message, and
// the selection, which sends its objects and then one completion on the
// channel it is given (a hand-over channel) and returns its error.
template <class T>
struct Stage {
  using Select = std::function<dorvu::Error(const dorvu::context::Context&, dorvu::SignalChannel<T>&)>;
  bool collect = false;
  Select select;
};

class Pipeline {
 public:
  // Stage-1 chains that run side by side when an action has two stages.
  static constexpr int kMaxChains = 4;

  // Starts the run of `input` through the node stage, then the users stage,
  // whichever are given; with neither, `input` itself is sent. Messages and
  // the completion go to `output`, which the caller owns and sizes; the
  // pipeline never closes it. Returns at once. Without `output` nothing runs
  // and Errors() tells so.
  static std::unique_ptr<Pipeline> Start(ActionMessage input, std::optional<Stage<tree::Node>> nodes,
                                         std::optional<Stage<idm::User>> users, const dorvu::context::Context& ctx,
                                         std::shared_ptr<MessageChannel> output);

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline();  // Cancel(), then Wait()

  // Waits until every task of the run has ended.
  void Wait();
  // Stops the run: no further message or completion is sent. A run also
  // stops by itself when the caller closes its channel.
  void Cancel();
  bool Cancelled() const { return stop_.stop_requested(); }

  // The errors of the selections that failed (a failed selection still ends
  // its stage as a shorter or empty one). Complete once Wait has returned.
  std::vector<dorvu::Error> Errors() const;

 private:
  Pipeline(ActionMessage input, std::optional<Stage<tree::Node>> nodes, std::optional<Stage<idm::User>> users,
           const dorvu::context::Context& ctx, std::shared_ptr<MessageChannel> output);

  void PassThrough();
  template <class T>
  void RunSingle(const Stage<T>& stage);
  void FanToNext();
  void RunChain(std::shared_ptr<dorvu::Channel<ActionMessage>> next);

  template <class T>
  bool RunStage(const ActionMessage& input, bool collect, dorvu::SignalChannel<T>& wire,
                const std::function<bool(ActionMessage)>& emit);
  template <class T>
  void StartSelect(const Stage<T>& stage, std::shared_ptr<dorvu::SignalChannel<T>> wire);
  template <class T>
  void RunSelect(const Stage<T>& stage, dorvu::SignalChannel<T>& wire);
  void StartThread(std::function<void()> fn);

  bool Emit(ActionMessage message);
  void EmitCompletion();
  void Record(dorvu::Error error);

  // Set before any task starts, then only read.
  const ActionMessage input_;
  const std::optional<Stage<tree::Node>> nodes_;
  const std::optional<Stage<idm::User>> users_;
  dorvu::context::Context ctx_;
  dorvu::context::CancelFunc cancel_;
  std::shared_ptr<MessageChannel> output_;
  std::stop_source stop_;

  std::mutex wait_mu_;  // serialises Wait
  std::thread main_;

  mutable std::mutex mu_;
  std::condition_variable chains_cv_;
  std::vector<std::thread> helpers_;  // appended only while main_ runs
  int chains_started_ = 0;
  int chains_running_ = 0;
  std::vector<dorvu::Error> errors_;
};

}  // namespace jobs
