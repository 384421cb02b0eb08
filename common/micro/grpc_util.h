// Helpers shared by the gRPC client and server of the framework: metadata as
// gRPC carries it and message frames. Stateless; safe from any thread.
#pragma once

#include <grpcpp/support/byte_buffer.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#if defined(__SANITIZE_THREAD__)
#define DORVU_GRPC_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DORVU_GRPC_TSAN 1
#endif
#endif
#ifdef DORVU_GRPC_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace dorvu::micro {

// gRPC runs a reaction (OnReadDone, OnDone, ...) after the call that started
// its operation, ordered by the library's own means, which ThreadSanitizer
// cannot see (the library is not built with it). Under ThreadSanitizer these
// two tell it so; otherwise they are nothing. BeforeOperation(key) goes just
// before starting an operation (or removing a hold), InReaction(key) first in
// the reaction that follows it; one key per side of a call, so that the two
// sides of a stream stay unordered for it.
#ifdef DORVU_GRPC_TSAN
inline void BeforeOperation(void* key) { __tsan_release(key); }
inline void InReaction(void* key) { __tsan_acquire(key); }
#else
inline void BeforeOperation(void*) {}
inline void InReaction(void*) {}
#endif

// Metadata as it goes on the wire: lower-case keys.
using WireMetadata = std::map<std::string, std::string>;

// Whether gRPC can carry the pair: a legal key (lower case letters, digits,
// "-", "_", ".") that is not one of the transport's own ("grpc-..."), and for
// a key not ending in "-bin" a legal value (printable ASCII and spaces).
bool CarriablePair(const std::string& lower_key, const std::string& value);

// Adds the pair with its key in lower case, replacing an earlier one of that
// key; a pair that gRPC cannot carry is left out.
void AddWireMetadata(WireMetadata* md, const std::string& key, const std::string& value);

// Turns a reactor's operations into blocking calls: the thread that starts an
// operation calls Begin() before starting it and Await() after, and the
// reactor's completion callback calls Done(ok). One operation at a time.
class OpWaiter {
 public:
  void Begin() {
    std::lock_guard<std::mutex> l(mu_);
    pending_ = true;
    BeforeOperation(this);
  }
  void Done(bool ok) {
    InReaction(this);
    std::lock_guard<std::mutex> l(mu_);
    ok_ = ok;
    pending_ = false;
    cv_.notify_all();
  }
  // The outcome of the operation.
  bool Await() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return !pending_; });
    return ok_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false, ok_ = false;
};

// The bytes of a frame; false when the buffer cannot be read.
bool ToString(const grpc::ByteBuffer& buf, std::string* out);

}  // namespace dorvu::micro
