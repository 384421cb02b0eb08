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

// A part buffer that grows as data arrives, up to a limit, and is reused for
// the next part.
class partBuffer {
 public:
  explicit partBuffer(int64_t limit) : limit_(limit) {}
  // Reads from `r` until `limit` bytes are held or the stream ends; the bytes
  // read replace the earlier part. A read error other than the end is returned.
  Error Fill(io::Reader& r);
  std::string_view bytes() const { return std::string_view(data_.data(), filled_); }
  int64_t size() const { return static_cast<int64_t>(filled_); }
  bool full() const { return static_cast<int64_t>(filled_) == limit_; }
  size_t allocated() const { return data_.size(); }

 private:
  int64_t limit_;
  std::string data_;
  size_t filled_ = 0;
};

// A rewindable reader over bytes it does not own (the part buffer).
class viewReader final : public io::Reader, public io::Seeker {
 public:
  explicit viewReader(std::string_view data) : data_(data) {}
  io::ReadResult Read(char* buf, size_t len) override;
  Result<int64_t> Seek(int64_t offset, io::Whence whence) override;

 private:
  std::string_view data_;
  int64_t pos_ = 0;
};

}  // namespace dorvu::s3
