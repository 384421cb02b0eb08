#include "s3client/pkg/io/io.h"

#include <algorithm>
#include <cstring>

namespace dorvu::s3::io {

const Error& ErrUnexpectedEof() {
  static const Error* e = new Error(Error::New("unexpected EOF"));
  return *e;
}

const Error& ErrNoProgress() {
  static const Error* e = new Error(Error::New("multiple Read calls return no data or error"));
  return *e;
}

Result<std::string> ReadAll(Reader& r) {
  std::string out;
  out.resize(512);
  size_t used = 0;
  int empty_reads = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    ReadResult rr = r.Read(out.data() + used, out.size() - used);
    used += std::min(rr.n, out.size() - used);
    if (rr.err) {
      if (IsEof(rr.err)) break;
      return rr.err;
    }
    empty_reads = rr.n == 0 ? empty_reads + 1 : 0;
    if (empty_reads >= kMaxEmptyReads) return ErrNoProgress();
  }
  out.resize(used);
  return out;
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
