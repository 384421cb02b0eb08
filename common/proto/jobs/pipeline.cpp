#include "common/proto/jobs/pipeline.h"

#include <utility>

#include "common/proto/jobs/action_message.h"

namespace jobs {
namespace {

// The input message carrying one selected object, or all of them.
ActionMessage WithOne(const ActionMessage& input, const tree::Node& node) { return WithNode(input, &node); }
ActionMessage WithOne(const ActionMessage& input, const idm::User& user) { return WithUser(input, &user); }
ActionMessage WithAll(const ActionMessage& input, const std::vector<tree::Node>& nodes) {
  return WithNodes(input, nodes);
}
ActionMessage WithAll(const ActionMessage& input, const std::vector<idm::User>& users) {
  return WithUsers(input, users);
}

}  // namespace

Pipeline::Pipeline(ActionMessage input, std::optional<Stage<tree::Node>> nodes, std::optional<Stage<idm::User>> users,
                   const dorvu::context::Context& ctx, std::shared_ptr<MessageChannel> output)
    : input_(std::move(input)), nodes_(std::move(nodes)), users_(std::move(users)), output_(std::move(output)) {
  auto [derived, cancel] = ctx.WithCancel();
  ctx_ = std::move(derived);
  cancel_ = std::move(cancel);
}

std::unique_ptr<Pipeline> Pipeline::Start(ActionMessage input, std::optional<Stage<tree::Node>> nodes,
                                          std::optional<Stage<idm::User>> users, const dorvu::context::Context& ctx,
                                          std::shared_ptr<MessageChannel> output) {
  std::unique_ptr<Pipeline> p(
      new Pipeline(std::move(input), std::move(nodes), std::move(users), ctx, std::move(output)));
  Pipeline* self = p.get();
  if (!self->output_) {
    self->errors_.push_back(dorvu::Error::New("job action pipeline started without an output channel"));
  } else if (self->nodes_ && self->users_) {
    p->main_ = std::thread([self] { self->FanToNext(); });
  } else if (self->nodes_) {
    p->main_ = std::thread([self] { self->RunSingle(*self->nodes_); });
  } else if (self->users_) {
    p->main_ = std::thread([self] { self->RunSingle(*self->users_); });
  } else {
    p->main_ = std::thread([self] { self->PassThrough(); });
  }
  return p;
}

Pipeline::~Pipeline() {
  Cancel();
  Wait();
}

void Pipeline::Wait() {
  std::lock_guard wait_lock(wait_mu_);
  if (main_.joinable()) main_.join();
  // The main task has ended, so no helper is added any more.
  std::vector<std::thread> helpers;
  {
    std::lock_guard lock(mu_);
    helpers.swap(helpers_);
  }
  for (std::thread& t : helpers) t.join();
}

void Pipeline::Cancel() {
  stop_.request_stop();
  cancel_();
}

std::vector<dorvu::Error> Pipeline::Errors() const {
  std::lock_guard lock(mu_);
  return errors_;
}

void Pipeline::Record(dorvu::Error error) {
  if (!error || stop_.stop_requested()) return;
  std::lock_guard lock(mu_);
  errors_.push_back(std::move(error));
}

void Pipeline::StartThread(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  helpers_.emplace_back(std::move(fn));
}

bool Pipeline::Emit(ActionMessage message) {
  if (output_->Send(std::optional<ActionMessage>(std::move(message)), stop_.get_token())) return true;
  // Stopped, or the caller closed its channel: nobody will read what the
  // other tasks make, so they stop as well.
  Cancel();
  return false;
}

void Pipeline::EmitCompletion() {
  if (!stop_.stop_requested()) output_->Send(std::nullopt, stop_.get_token());
}

void Pipeline::PassThrough() {
  if (Emit(input_)) EmitCompletion();
}

template <class T>
void Pipeline::RunSelect(const Stage<T>& stage, dorvu::SignalChannel<T>& wire) {
  dorvu::Error error =
      stage.select ? stage.select(ctx_, wire) : dorvu::Error::New("selection stage without a selection");
  // A selection that ended without its completion still ends its stage.
  wire.Close();
  Record(std::move(error));
}

template <class T>
void Pipeline::StartSelect(const Stage<T>& stage, std::shared_ptr<dorvu::SignalChannel<T>> wire) {
  StartThread([this, &stage, wire = std::move(wire)] { RunSelect(stage, *wire); });
}

// Reads one stage's objects until its completion: one message per object
// (fan-out) or one message with all of them (collect). False when the run was
// stopped or a message could not be handed on.
template <class T>
bool Pipeline::RunStage(const ActionMessage& input, bool collect, dorvu::SignalChannel<T>& wire,
                        const std::function<bool(ActionMessage)>& emit) {
  const std::stop_token stop = stop_.get_token();
  std::vector<T> collected;
  bool ok = true;
  while (true) {
    std::optional<std::optional<T>> item = wire.Receive(stop);
    if (!item) {
      ok = !stop.stop_requested();  // closed without completion: the selection returned
      break;
    }
    if (!item->has_value()) break;  // the completion signal
    if (collect) {
      collected.push_back(std::move(**item));
    } else if (!emit(WithOne(input, **item))) {
      ok = false;
      break;
    }
  }
  // Releases a selection still waiting to hand over an object.
  wire.Close();
  if (!ok) return false;
  return collect ? emit(WithAll(input, collected)) : true;
}

template <class T>
void Pipeline::RunSingle(const Stage<T>& stage) {
  auto wire = std::make_shared<dorvu::SignalChannel<T>>(0);
  StartSelect(stage, wire);
  if (RunStage(input_, stage.collect, *wire, [this](ActionMessage m) { return Emit(std::move(m)); })) {
    EmitCompletion();
  }
}

// Stage 0 (nodes) runs here; each of its messages goes to one of at most
// kMaxChains chain tasks that run stage 1 (users) on it. The one completion is
// sent once stage 0 and every chain have ended.
void Pipeline::FanToNext() {
  auto next = std::make_shared<dorvu::Channel<ActionMessage>>(0);
  auto wire = std::make_shared<NodeChannel>(0);
  StartSelect(*nodes_, wire);
  const std::stop_token stop = stop_.get_token();
  const bool ok = RunStage(input_, nodes_->collect, *wire, [&](ActionMessage m) {
    {
      std::lock_guard lock(mu_);
      if (chains_started_ < kMaxChains) {
        ++chains_started_;
        ++chains_running_;
        helpers_.emplace_back([this, next] { RunChain(next); });
      }
    }
    return next->Send(std::move(m), stop);
  });
  // Every message was taken by a chain (hand-over); let idle chains end.
  next->Close();
  {
    std::unique_lock lock(mu_);
    chains_cv_.wait(lock, [&] { return chains_running_ == 0; });
  }
  if (ok) EmitCompletion();
}

void Pipeline::RunChain(std::shared_ptr<dorvu::Channel<ActionMessage>> next) {
  const Stage<idm::User>& users = *users_;
  // This chain's selection task, reused for every message of the chain.
  auto selections = std::make_shared<dorvu::Channel<std::shared_ptr<UserChannel>>>(0);
  StartThread([this, selections, &users] {
    while (std::optional<std::shared_ptr<UserChannel>> wire = selections->Receive()) RunSelect(users, **wire);
  });
  const std::stop_token stop = stop_.get_token();
  while (std::optional<ActionMessage> message = next->Receive(stop)) {
    auto wire = std::make_shared<UserChannel>(0);
    if (!selections->Send(wire, stop)) break;
    if (!RunStage(*message, users.collect, *wire, [this](ActionMessage m) { return Emit(std::move(m)); })) break;
  }
  selections->Close();
  std::lock_guard lock(mu_);
  --chains_running_;
  chains_cv_.notify_all();
}

}  // namespace jobs
