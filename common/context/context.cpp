/*
 * Implements contexts as a chain of nodes that do not change once published, plus a separate tree
 * of cancellation states. A derived node copies its parent's metadata, deadline and cancellation
 * pointers, so only value lookups walk the chain. WithCancel() gives a node a new state and links
 * it weakly under the inherited one, and cancelling runs a state's callbacks before moving down to
 * its children. OnCancel() adds a callback to the node's state, and the DoneRegistration it
 * returns takes it out again.
 */
#include "common/context/context.h"

#include <atomic>
#include <condition_variable>
#include <thread>
#include <mutex>
#include <vector>

namespace dorvu::context {

namespace {
// Only the address matters: it marks a key as a plain text key. The value is not read.
const char kTextKeyKind = 0;
}  // namespace

Key TextKey(std::string name) { return Key{&kTextKeyKind, std::move(name)}; }

const Error& Canceled() {
  // Allocated once and never freed, so the reference stays valid even while static objects are
  // being destroyed.
  static const Error* e = new Error(Error::New("context canceled"));
  return *e;
}

const Error& DeadlineExceeded() {
  static const Error* e = new Error(Error::New("context deadline exceeded"));
  return *e;
}

// The shared cancellation signal of a context made by WithCancel and of its
// descendants.
class CancelState {
 public:
  bool IsCanceled() const { return canceled_.load(std::memory_order_acquire); }

  // Runs the callbacks one by one, outside the lock; Remove() waits for a
  // callback that is running on another thread, so that a registration never
  // outlives the object its callback touches.
  void Cancel() {
    std::vector<std::weak_ptr<CancelState>> children;
    std::unique_lock<std::mutex> l(mu_);
    // Only the first call does the work. A later or concurrent one returns at once, possibly
    // before the callbacks have finished.
    if (canceled_.load(std::memory_order_relaxed)) return;
    // Set under the lock, so Add() and AddChild() either get in before this and are served below,
    // or see the flag and refuse. The release store pairs with the acquire load in IsCanceled().
    canceled_.store(true, std::memory_order_release);
    children.swap(children_);
    runner_ = std::this_thread::get_id();
    while (!callbacks_.empty()) {
      auto it = callbacks_.begin();
      // Recorded before the lock is dropped. The entry is already gone from the map by then, so
      // this id is how Remove() can tell that the callback is still running.
      running_ = it->first;
      std::function<void()> fn = std::move(it->second);
      callbacks_.erase(it);
      // Unlocked during the call, so the callback may itself register or remove callbacks on this
      // state without deadlocking.
      l.unlock();
      fn();
      l.lock();
      running_ = 0;
      cv_.notify_all();
    }
    l.unlock();
    // Children are cancelled without holding this state's lock, so no two states are ever locked
    // together here. Those that have already been destroyed are skipped.
    for (auto& w : children) {
      if (auto c = w.lock()) c->Cancel();
    }
  }

  // Registers a callback; returns 0 (and does not keep it) when already
  // cancelled, in which case the caller runs it.
  uint64_t Add(std::function<void()>& fn) {
    std::lock_guard<std::mutex> l(mu_);
    if (canceled_.load(std::memory_order_relaxed)) return 0;
    // Ids start at 1, which leaves 0 free to mean "refused" here and "nothing running" in
    // running_.
    uint64_t id = ++next_id_;
    callbacks_.emplace(id, std::move(fn));
    return id;
  }

  void Remove(uint64_t id) {
    std::unique_lock<std::mutex> l(mu_);
    // Erasing succeeds only if the callback has not started, and then it never will.
    if (callbacks_.erase(id) > 0) return;
    // The callback has either finished, so there is nothing to wait for, or is still running. The
    // thread that runs it must not wait, since a callback destroying its own registration would
    // block on itself forever.
    cv_.wait(l, [&] { return running_ != id || runner_ == std::this_thread::get_id(); });
  }

  // Links a child state; false when this one is already cancelled.
  bool AddChild(const std::shared_ptr<CancelState>& child) {
    std::lock_guard<std::mutex> l(mu_);
    if (canceled_.load(std::memory_order_relaxed)) return false;
    // Drops links to dead children on each addition, so a long-lived parent does not collect one
    // for every short-lived child.
    std::erase_if(children_, [](const std::weak_ptr<CancelState>& w) { return w.expired(); });
    children_.push_back(child);
    return true;
  }

 private:
  std::atomic<bool> canceled_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t next_id_ = 0;
  uint64_t running_ = 0;
  std::thread::id runner_;
  std::map<uint64_t, std::function<void()>> callbacks_;
  std::vector<std::weak_ptr<CancelState>> children_;
};

DoneRegistration& DoneRegistration::operator=(DoneRegistration&& o) noexcept {
  if (this != &o) {
    // The callback held so far is unregistered before the new one is taken over. The source keeps
    // its id, but Reset() ignores it because its state pointer is now null.
    Reset();
    state_ = std::move(o.state_);
    id_ = o.id_;
  }
  return *this;
}

DoneRegistration::~DoneRegistration() { Reset(); }

void DoneRegistration::Reset() {
  if (state_ && id_ != 0) state_->Remove(id_);
  state_.reset();
  id_ = 0;
}

struct Context::Node {
  std::shared_ptr<const Node> parent;
  std::optional<Key> key;
  std::any value;
  // Inherited along the chain so that lookups are O(1).
  std::shared_ptr<const Metadata> metadata;
  std::optional<TimePoint> deadline;
  std::shared_ptr<CancelState> cancel;
};

// A child of `parent` that inherits its metadata, deadline and cancellation
// signal but holds no value of its own.
std::shared_ptr<Context::Node> Context::Derive(const std::shared_ptr<const Node>& parent) {
  auto n = std::make_shared<Node>();
  n->parent = parent;
  n->metadata = parent->metadata;
  n->deadline = parent->deadline;
  n->cancel = parent->cancel;
  return n;
}

Context Context::Background() {
  static const std::shared_ptr<const Node>* root = new std::shared_ptr<const Node>(std::make_shared<Node>());
  return Context(*root);
}

Context::Context() : Context(Background()) {}

Context Context::WithValue(Key key, std::any value) const {
  auto n = Derive(node_);
  n->key = std::move(key);
  n->value = std::move(value);
  return Context(std::move(n));
}

const std::any* Context::Lookup(const Key& key) const {
  // Walks from the newest node to the root, so the nearest value hides older ones under the same
  // key. The cost grows with the depth of the chain.
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key && *n->key == key) return &n->value;
  }
  return nullptr;
}

Context Context::WithMetadata(Metadata md) const {
  auto n = Derive(node_);
  n->metadata = std::make_shared<const Metadata>(std::move(md));
  return Context(std::move(n));
}

const Metadata* Context::GetMetadata() const { return node_->metadata.get(); }

Context Context::WithDeadline(TimePoint deadline) const {
  auto n = Derive(node_);
  // A child can only shorten the deadline: under a parent ending at 10:00, asking for 11:00 keeps
  // 10:00 and asking for 9:00 gives 9:00.
  if (!n->deadline || deadline < *n->deadline) n->deadline = deadline;
  return Context(std::move(n));
}

Context Context::WithTimeout(Clock::duration timeout) const { return WithDeadline(Clock::now() + timeout); }

std::pair<Context, CancelFunc> Context::WithCancel() const {
  auto n = Derive(node_);
  auto state = std::make_shared<CancelState>();
  // AddChild() refuses when the parent is already cancelled. Nothing would reach the new state
  // later, so it is cancelled right here.
  if (node_->cancel && !node_->cancel->AddChild(state)) state->Cancel();
  n->cancel = state;
  // The cancel function holds the state weakly. Once no context or registration keeps the state
  // alive, calling it does nothing.
  std::weak_ptr<CancelState> weak = state;
  return {Context(std::move(n)), [weak] {
            if (auto s = weak.lock()) s->Cancel();
          }};
}

std::optional<TimePoint> Context::Deadline() const { return node_->deadline; }

bool Context::Done() const { return !Err().ok(); }

Error Context::Err() const {
  // Cancellation is checked first, so a context that was cancelled and is also past its deadline
  // reports Canceled().
  if (node_->cancel && node_->cancel->IsCanceled()) return Canceled();
  if (node_->deadline && Clock::now() >= *node_->deadline) return DeadlineExceeded();
  return Error();
}

DoneRegistration Context::OnCancel(std::function<void()> fn) const {
  // With no cancellation signal in the chain, `fn` is dropped and never runs, even if the context
  // has a deadline.
  if (!node_->cancel) return DoneRegistration();
  // Add() takes `fn` by reference and moves from it only when it keeps it, so after a 0 it is
  // still intact and can run below.
  uint64_t id = node_->cancel->Add(fn);
  if (id == 0) {
    fn();
    return DoneRegistration();
  }
  return DoneRegistration(node_->cancel, id);
}

}  // namespace dorvu::context
