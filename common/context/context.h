// The request context passed through every call: typed values under keys, the
// RPC metadata map, a deadline and a cancellation signal.
//
// A Context is an immutable value: copying it is cheap (one shared pointer),
// deriving makes a new node that points at its parent, and nothing stored in a
// context is ever changed. Contexts may be shared freely between threads; the
// cancellation signal may be fired and observed from any thread (including from
// libcurl's progress callback, which polls Done()).
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/error.h"

namespace dorvu::context {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

// RPC metadata: text keys (case kept as written) to text values.
using Metadata = std::map<std::string, std::string>;

// A key under which a value is stored. Keys of different kinds never compare
// equal even when their names do: `kind` is the address of a tag object
// private to the package that owns the key (the integer keys of
// servicecontext, the span key, the plain text keys below).
struct Key {
  const void* kind;
  std::string name;
  bool operator==(const Key& o) const { return kind == o.kind && name == o.name; }
};

// A plain text key, such as "X-Varlo-User" or "varlo-claims".
Key TextKey(std::string name);

// The errors of an ended context.
const Error& Canceled();          // "context canceled"
const Error& DeadlineExceeded();  // "context deadline exceeded"

class CancelState;

// Unregisters a Done callback when destroyed.
class DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(std::shared_ptr<CancelState> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  DoneRegistration(DoneRegistration&& o) noexcept : state_(std::move(o.state_)), id_(o.id_) {}
  DoneRegistration& operator=(DoneRegistration&& o) noexcept;
  ~DoneRegistration();

 private:
  void Reset();
  std::shared_ptr<CancelState> state_;
  uint64_t id_ = 0;
};

class Context;
using CancelFunc = std::function<void()>;

class Context {
 public:
  // The empty root: no values, no metadata, no deadline, never cancelled.
  static Context Background();
  Context();  // same as Background()

  // A derived context holding `value` under `key`.
  Context WithValue(Key key, std::any value) const;
  // The value under `key` when it has type T, else nullptr (absent or of
  // another type). The pointer lives as long as any context holding it.
  template <class T>
  const T* Value(const Key& key) const {
    const std::any* v = Lookup(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  // A derived context whose RPC metadata is `md` (an earlier map is hidden,
  // not merged).
  Context WithMetadata(Metadata md) const;
  // The RPC metadata; nullptr when the context carries none.
  const Metadata* GetMetadata() const;

  // A derived context that ends at `deadline` (or earlier if the parent does).
  Context WithDeadline(TimePoint deadline) const;
  Context WithTimeout(Clock::duration timeout) const;
  // A derived context and the function that cancels it (and its children).
  std::pair<Context, CancelFunc> WithCancel() const;

  std::optional<TimePoint> Deadline() const;
  // True once the context was cancelled or its deadline passed.
  bool Done() const;
  // Why the context ended: Canceled(), DeadlineExceeded(), or no error.
  Error Err() const;

  // Calls `fn` once, from the thread that cancels, when the context is
  // cancelled (not when the deadline passes: callers bound their own waits by
  // Deadline()). Called at once when already cancelled. The registration
  // removes the callback when destroyed.
  DoneRegistration OnCancel(std::function<void()> fn) const;

 private:
  struct Node;
  static std::shared_ptr<Node> Derive(const std::shared_ptr<const Node>& parent);
  explicit Context(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  const std::any* Lookup(const Key& key) const;
  std::shared_ptr<const Node> node_;
};

inline Context Background() { return Context::Background(); }

}  // namespace dorvu::context
