// Byte-stream interfaces of the S3 client: readers, readers at an offset,
// seekers and closers, with a few small streams built on them.
//
// A Read hands out up to `len` bytes and reports how many it wrote with an
// error; the end of data is dorvu::Eof(), which is not a failure and may come
// together with the last bytes. A stream is used by one thread at a time
// unless its own header says otherwise; BytesReader::ReadAt may be called from
// several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"

namespace dorvu::s3::io {

struct ReadResult {
  size_t n = 0;
  Error err;
};

class Reader {
 public:
  virtual ~Reader() = default;
  virtual ReadResult Read(char* buf, size_t len) = 0;
};

class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  // Reads up to len bytes at offset `off`; fewer than len bytes come with an error.
  virtual ReadResult ReadAt(char* buf, size_t len, int64_t off) = 0;
};

enum class Whence { kStart, kCurrent, kEnd };

class Seeker {
 public:
  virtual ~Seeker() = default;
  // The new offset from the start, or an error (a negative result offset is one).
  virtual Result<int64_t> Seek(int64_t offset, Whence whence) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual Error Close() = 0;
};

class ReadCloser : public Reader, public Closer {};
class ReadSeeker : public Reader, public Seeker {};

// Reading stopped before the expected amount of data.
const Error& ErrUnexpectedEof();

// A reader kept answering no bytes and no error.
const Error& ErrNoProgress();
// Consecutive empty reads after which a reading loop gives up with ErrNoProgress.
inline constexpr int kMaxEmptyReads = 100;

// Everything up to the end of data; an error other than the end is returned.
Result<std::string> ReadAll(Reader& r);

// At most `limit` bytes from the reader. `complete` tells whether the end of
// data came within them; `err` is a failure other than the end (running out
// of memory included), with the bytes read before it.
struct Prefix {
  std::string data;
  bool complete = false;
  Error err;
};
Prefix ReadPrefix(Reader& r, int64_t limit);

// Everything up to the end of data, which must come within `limit` bytes:
// a longer stream is ErrTooLong() once `limit` + 1 bytes were read.
Result<std::string> ReadAll(Reader& r, int64_t limit);
const Error& ErrTooLong();

// A reader over bytes held in memory: readable, seekable, readable at offsets,
// closable (closing does nothing).
class BytesReader final : public ReadCloser, public Seeker, public ReaderAt {
 public:
  explicit BytesReader(std::string data) : data_(std::move(data)) {}

  ReadResult Read(char* buf, size_t len) override;
  ReadResult ReadAt(char* buf, size_t len, int64_t off) override;
  Result<int64_t> Seek(int64_t offset, Whence whence) override;
  Error Close() override { return Error(); }

  int64_t Size() const { return static_cast<int64_t>(data_.size()); }

 private:
  std::string data_;
  int64_t pos_ = 0;
};

// Adds a Close that does nothing to a reader that it shares.
std::shared_ptr<ReadCloser> NopCloser(std::shared_ptr<Reader> r);

}  // namespace dorvu::s3::io
