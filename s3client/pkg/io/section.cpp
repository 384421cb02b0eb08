/*
 * Restricts reading to part of another stream, by position or by count. SectionReader keeps its
 * offsets in terms of the source, so ReadAt adds base_ to the caller's offset and Seek subtracts
 * it from its result. LimitReader only counts down what it may still hand out, and its reads
 * advance the source itself.
 */
#include "s3client/pkg/io/section.h"

#include <algorithm>
#include <limits>

namespace dorvu::s3::io {

SectionReader::SectionReader(std::shared_ptr<ReaderAt> source, int64_t off, int64_t n)
    : source_(std::move(source)), base_(off), off_(off) {
  off = std::max<int64_t>(off, 0);
  n = std::max<int64_t>(n, 0);
  // Stops at the largest int64_t where off + n would overflow; off 2 and n 5 give 7.
  limit_ = n > std::numeric_limits<int64_t>::max() - off ? std::numeric_limits<int64_t>::max() : off + n;
}

ReadResult SectionReader::Read(char* buf, size_t len) {
  if (off_ >= limit_) return {0, Eof()};
  len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), limit_ - off_));
  if (len == 0) return {0, Error()};
  ReadResult r = source_->ReadAt(buf, len, off_);
  off_ += static_cast<int64_t>(r.n);
  // A short positioned read comes with the end of data, which here only
  // means that this call got less: the next call tells.
  if (IsEof(r.err) && r.n > 0) return {r.n, Error()};
  return r;
}

ReadResult SectionReader::ReadAt(char* buf, size_t len, int64_t off) {
  if (off < 0 || off >= Size()) return {0, Eof()};
  off += base_;
  if (static_cast<int64_t>(len) > limit_ - off) {
    ReadResult r = source_->ReadAt(buf, static_cast<size_t>(limit_ - off), off);
    // The source may hold more bytes and report no error, yet a read shorter than len must come
    // with one, so the end is added here.
    if (!r.err) r.err = Eof();
    return r;
  }
  return source_->ReadAt(buf, len, off);
}

Result<int64_t> SectionReader::Seek(int64_t offset, Whence whence) {
  int64_t base = 0;
  switch (whence) {
    case Whence::kStart: base = base_; break;
    case Whence::kCurrent: base = off_; break;
    case Whence::kEnd: base = limit_; break;
  }
  // An offset before base_ is refused, while one past limit_ is allowed and makes the next Read
  // report the end.
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < base_) {
    return Error::New("Seek: invalid offset");
  }
  off_ = base + offset;
  return off_ - base_;
}

ReadResult LimitReader::Read(char* buf, size_t len) {
  if (left_ <= 0) return {0, Eof()};
  len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), left_));
  ReadResult r = source_->Read(buf, len);
  left_ -= static_cast<int64_t>(r.n);
  return r;
}

}  // namespace dorvu::s3::io
