// Records of the S3 multipart upload protocol (the initiation answer, the
// parts named in a completion and its answer), the exact completion body,
// the removal report, and the growing part buffer that the buffering upload
// routes fill as data arrives.
//
// Plain values and pure functions; safe from any thread. A partBuffer
// belongs to one upload call.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

// The XML namespace of the S3 REST API 2006-03-01.
inline constexpr std::string_view s3APINamespace = "http://s3.amazonaws.com/doc/2006-03-01/";

struct initiateMultipartUploadResult {
  std::string Bucket;
  std::string Key;
  std::string UploadID;
  Error UnmarshalXML(const pugi::xml_node& root);
};

struct CompletePart {
  int PartNumber = 0;
  std::string ETag;
};

struct completeMultipartUpload {
  std::vector<CompletePart> Parts;
};

// Ascending by part number.
void sortCompletedParts(std::vector<CompletePart>& parts);

// The completion body: no declaration, no indentation, every Part carrying
// the namespace of the root again.
std::string marshalCompleteMultipartUpload(const completeMultipartUpload& complete);

struct completeMultipartUploadResult {
  std::string Location;
  std::string Bucket;
  std::string Key;
  std::string ETag;
  Error UnmarshalXML(const pugi::xml_node& root);
};

// One failure report of a multi-object removal.
struct RemoveObjectError {
  std::string ObjectName;  // empty when the failure concerns a whole batch
  Error Err;
};

// The context of a cleanup request (an abort after a failed upload): a fresh
// context that a cancelled or expired caller cannot end, with a short
// deadline of its own and the caller's request metadata.
context::Context cleanupContext(const context::Context& caller);
inline constexpr std::chrono::seconds cleanupTimeout{30};

// The bytes of one part, read from a stream as they arrive and reused for the
// next part: storage grows in blocks of `blockSize` (the last one cut to the
// limit), so a short stream holds little, and growing never copies what was
// read nor holds the part twice.
class partBuffer {
 public:
  static constexpr int64_t blockSize = int64_t{1} << 20;
  explicit partBuffer(int64_t limit) : limit_(limit) {}
  // Reads from `r` until `limit` bytes are held or the stream ends; the bytes
  // read replace the earlier part. A read error other than the end is returned.
  Error Fill(io::Reader& r);
  // The part's bytes, block by block in order (valid until the next Fill).
  std::vector<std::string_view> blocks() const;
  int64_t size() const { return filled_; }
  bool full() const { return filled_ == limit_; }
  size_t allocated() const { return static_cast<size_t>(allocated_); }

 private:
  int64_t limit_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  int64_t allocated_ = 0;
  int64_t filled_ = 0;
};

// A rewindable reader over bytes it does not own (the blocks of a part
// buffer), read in order as one stream.
class viewReader final : public io::Reader, public io::Seeker {
 public:
  explicit viewReader(std::vector<std::string_view> pieces);
  io::ReadResult Read(char* buf, size_t len) override;
  Result<int64_t> Seek(int64_t offset, io::Whence whence) override;

 private:
  std::vector<std::string_view> pieces_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  size_t piece_ = 0;         // the piece that holds pos_ (pieces_.size() at the end)
  int64_t pieceStart_ = 0;   // its offset in the stream
};

}  // namespace dorvu::s3
