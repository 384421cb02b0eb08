// Helpers shared by the gRPC client and server of the framework: metadata as
// gRPC carries it and message frames. Stateless; safe from any thread.
#pragma once

#include <grpcpp/support/byte_buffer.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace dorvu::micro {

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
  }
  void Done(bool ok) {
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
