// ProgressCounter: a progress sink for uploads (PutObjectOptions::Progress).
// The upload hands it the length of every block it reads from the body; it
// only counts, and never writes into the buffer it is given.
//
// Thread-safe: a parallel upload reads one sink from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

class ProgressCounter final : public io::Reader {
 public:
  ProgressCounter() = default;
  // `onProgress` is called with the new total after each block, possibly
  // from several threads at once.
  explicit ProgressCounter(std::function<void(int64_t total)> onProgress) : onProgress_(std::move(onProgress)) {}

  io::ReadResult Read(char* /*buf*/, size_t len) override {
    int64_t total = total_.fetch_add(static_cast<int64_t>(len)) + static_cast<int64_t>(len);
    if (onProgress_) onProgress_(total);
    return {len, Error()};
  }
  int64_t Total() const { return total_.load(); }

 private:
  std::atomic<int64_t> total_{0};
  const std::function<void(int64_t)> onProgress_;
};

}  // namespace dorvu::s3
