/*
 * Collects streams into memory within a limit, and reads and seeks in bytes already held there.
 * Both ReadAll forms rest on ReadPrefix, which runs the read loop and reports the bytes, whether
 * the end was seen and what failed; the limited ReadAll turns that into a whole string or an
 * error. BytesReader has one position that Read and Seek share and ReadAt leaves alone.
 */
#include "s3client/pkg/io/io.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace dorvu::s3::io {

// The object is never freed, so the reference stays valid even while other static objects are
// destroyed at exit.
const Error& ErrUnexpectedEof() {
  static const Error* e = new Error(Error::New("unexpected EOF"));
  return *e;
}

const Error& ErrNoProgress() {
  static const Error* e = new Error(Error::New("multiple Read calls return no data or error"));
  return *e;
}

const Error& ErrTooLong() {
  static const Error* e = new Error(Error::New("stream longer than its limit"));
  return *e;
}

Prefix ReadPrefix(Reader& r, int64_t limit) {
  Prefix out;
  const size_t cap = static_cast<size_t>(std::max<int64_t>(limit, 0));
  size_t used = 0;
  int empty_reads = 0;
  try {
    out.data.resize(std::min<size_t>(512, cap));
    for (;;) {
      if (used >= cap) break;
      // Doubles the buffer but never beyond cap: with a limit of 1000 it grows from 512 to 1000.
      if (used == out.data.size()) out.data.resize(std::min(out.data.size() * 2, cap));
      ReadResult rr = r.Read(out.data.data() + used, out.data.size() - used);
      // The bytes are counted before the error is looked at, because a reader may return both at
      // once.
      used += std::min(rr.n, out.data.size() - used);
      if (rr.err) {
        if (IsEof(rr.err)) {
          out.complete = true;
          break;
        }
        out.err = rr.err;
        break;
      }
      empty_reads = rr.n == 0 ? empty_reads + 1 : 0;
      if (empty_reads >= kMaxEmptyReads) {
        out.err = ErrNoProgress();
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    out.err = Error::New("out of memory while reading a stream");
  }
  out.data.resize(std::min(used, out.data.size()));
  return out;
}

// One below the maximum, because the limited form adds 1 to its limit.
Result<std::string> ReadAll(Reader& r) { return ReadAll(r, INT64_MAX - 1); }

Result<std::string> ReadAll(Reader& r, int64_t limit) {
  // ReadPrefix stops at its cap without looking for the end, so the extra byte is what tells a
  // stream of exactly limit bytes from a longer one.
  Prefix p = ReadPrefix(r, limit + 1);
  if (p.err) return p.err;
  if (static_cast<int64_t>(p.data.size()) > limit) return ErrTooLong();
  // A reader that keeps handing out bytes gives no end within the limit.
  if (!p.complete) return ErrTooLong();
  return std::move(p.data);
}

ReadResult BytesReader::Read(char* buf, size_t len) {
  if (pos_ >= Size()) return {0, Eof()};
  if (len == 0) return {0, Error()};
  size_t n = std::min(len, static_cast<size_t>(Size() - pos_));
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return {n, Error()};
}

ReadResult BytesReader::ReadAt(char* buf, size_t len, int64_t off) {
  if (off < 0) return {0, Error::New("BytesReader.ReadAt: negative offset")};
  if (off >= Size()) return {0, Eof()};
  size_t n = std::min(len, static_cast<size_t>(Size() - off));
  std::memcpy(buf, data_.data() + off, n);
  return {n, n < len ? Eof() : Error()};
}

Result<int64_t> BytesReader::Seek(int64_t offset, Whence whence) {
  int64_t base = 0;
  switch (whence) {
    case Whence::kStart: base = 0; break;
    case Whence::kCurrent: base = pos_; break;
    case Whence::kEnd: base = Size(); break;
  }
  // Overflow is tested before adding, since signed overflow is undefined. A position past the end
  // is allowed, and the next Read reports the end.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    return Error::New("BytesReader.Seek: invalid offset");
  }
  pos_ = base + offset;
  return pos_;
}

namespace {

class NopCloseReader final : public ReadCloser {
 public:
  explicit NopCloseReader(std::shared_ptr<Reader> r) : r_(std::move(r)) {}
  ReadResult Read(char* buf, size_t len) override { return r_->Read(buf, len); }
  Error Close() override { return Error(); }

 private:
  std::shared_ptr<Reader> r_;
};

}  // namespace

std::shared_ptr<ReadCloser> NopCloser(std::shared_ptr<Reader> r) {
  return std::make_shared<NopCloseReader>(std::move(r));
}

}  // namespace dorvu::s3::io
