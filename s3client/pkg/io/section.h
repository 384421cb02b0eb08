// Readers over part of another stream: a section of a reader-at (read by
// position, so the source's own offset never moves, and rewindable) and a
// limit on a plain reader.
//
// A SectionReader may be read at offsets from several threads at once when
// its source allows that (a local file read with pread does); Read and Seek
// belong to one thread at a time. A LimitReader belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "s3client/pkg/io/io.h"

namespace dorvu::s3::io {

// The `n` bytes of `source` from offset `off` on.
class SectionReader final : public Reader, public ReaderAt, public Seeker {
 public:
  SectionReader(std::shared_ptr<ReaderAt> source, int64_t off, int64_t n);

  ReadResult Read(char* buf, size_t len) override;
  // `off` counts from the section's start.
  ReadResult ReadAt(char* buf, size_t len, int64_t off) override;
  Result<int64_t> Seek(int64_t offset, Whence whence) override;
  int64_t Size() const { return limit_ - base_; }

 private:
  std::shared_ptr<ReaderAt> source_;
  int64_t base_, off_, limit_;
};

// At most `n` bytes of `source`, then the end of data.
class LimitReader final : public Reader {
 public:
  LimitReader(std::shared_ptr<Reader> source, int64_t n) : source_(std::move(source)), left_(n) {}
  ReadResult Read(char* buf, size_t len) override;

 private:
  std::shared_ptr<Reader> source_;
  int64_t left_;
};

}  // namespace dorvu::s3::io
