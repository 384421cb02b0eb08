// Multipart upload: initiation, one part, completion, and the sequential
// part loop with its single-PUT fallback.
#include "s3client/multipart.h"

#include <algorithm>
#include <cstring>

#include "common/utils/context/metadata.h"
#include "s3client/api.h"
#include "s3client/hook_reader.h"
#include "s3client/multipart_internal.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/io/section.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/put_object.h"
#include "s3client/utils.h"
#include "s3client/xml_fields.h"

namespace dorvu::s3 {

// ---- Records ----

Error initiateMultipartUploadResult::UnmarshalXML(const pugi::xml_node& root) {
  Bucket = xmlField(root, "Bucket");
  Key = xmlField(root, "Key");
  UploadID = xmlField(root, "UploadId");
  return Error();
}

Error completeMultipartUploadResult::UnmarshalXML(const pugi::xml_node& root) {
  Location = xmlField(root, "Location");
  Bucket = xmlField(root, "Bucket");
  Key = xmlField(root, "Key");
  ETag = xmlField(root, "ETag");
  return Error();
}

// Stable, so entries with equal numbers keep the order they were added. S3 refuses a completion
// whose parts are not in ascending order.
void sortCompletedParts(std::vector<CompletePart>& parts) {
  std::stable_sort(parts.begin(), parts.end(),
                   [](const CompletePart& a, const CompletePart& b) { return a.PartNumber < b.PartNumber; });
}

// Writes the parts in the order given, so the caller sorts them first. Only the ETag needs
// escaping, as the part number is plain digits.
std::string marshalCompleteMultipartUpload(const completeMultipartUpload& complete) {
  const std::string ns(s3APINamespace);
  std::string out = "<CompleteMultipartUpload xmlns=\"" + ns + "\">";
  for (const CompletePart& p : complete.Parts) {
    out += "<Part xmlns=\"" + ns + "\"><PartNumber>" + std::to_string(p.PartNumber) + "</PartNumber><ETag>" +
           xmlEscapeText(p.ETag) + "</ETag></Part>";
  }
  out += "</CompleteMultipartUpload>";
  return out;
}

context::Context cleanupContext(const context::Context& caller) {
  context::Context ctx = context::Background();
  auto [meta, any] = context::VessaMetaFromContext(caller);
  if (any) ctx = ctx.WithMetadata(std::move(meta));
  return ctx.WithTimeout(cleanupTimeout);
}

// Starts over at zero but keeps the blocks of earlier calls, so a later part allocates only where
// it reaches further than those before it. The end of the stream counts as success; the caller
// recognises it by a size() below the limit, or of zero.
Error partBuffer::Fill(io::Reader& r) {
  filled_ = 0;
  int empty = 0;
  while (filled_ < limit_) {
    const size_t block = static_cast<size_t>(filled_ / blockSize);
    const int64_t at = filled_ % blockSize;
    // With a limit of 2.5 MiB and 1.25 MiB filled, block is 1, at is 0.25 MiB and room is 1 MiB,
    // so the read asks for at most 0.75 MiB. Block 2 then gets a room of only 0.5 MiB.
    const int64_t room = std::min(blockSize, limit_ - static_cast<int64_t>(block) * blockSize);
    if (block == blocks_.size()) {
      // Storage grows as data arrives, one block at a time, never past the
      // limit; a block's pages are touched only as bytes land in them.
      blocks_.push_back(std::unique_ptr<char[]>(new char[static_cast<size_t>(room)]));
      allocated_ += room;
    }
    io::ReadResult got = r.Read(blocks_[block].get() + at, static_cast<size_t>(room - at));
    // Bytes are counted before the error is looked at, so data that arrives together with Eof is
    // kept.
    filled_ += static_cast<int64_t>(got.n);
    if (got.err) {
      if (IsEof(got.err)) return Error();
      return got.err;
    }
    // Counts consecutive empty reads only. Any data resets the count, so a slow stream goes on,
    // while one that keeps returning nothing cannot hold the loop forever.
    if (got.n == 0 && ++empty >= io::kMaxEmptyReads) return io::ErrNoProgress();
    if (got.n > 0) empty = 0;
  }
  return Error();
}

std::vector<std::string_view> partBuffer::blocks() const {
  std::vector<std::string_view> out;
  for (int64_t off = 0, i = 0; off < filled_; off += blockSize, ++i) {
    out.emplace_back(blocks_[static_cast<size_t>(i)].get(), static_cast<size_t>(std::min(blockSize, filled_ - off)));
  }
  return out;
}

viewReader::viewReader(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {
  for (std::string_view p : pieces_) size_ += static_cast<int64_t>(p.size());
}

// Copies across piece borders, and reports Eof only on a call that starts at the end, never along
// with bytes. With pieces of 4 and 3 bytes, a read of 6 takes 4 and then 2, leaving pos_ at 6,
// piece_ at 1 and pieceStart_ at 4.
io::ReadResult viewReader::Read(char* buf, size_t len) {
  if (pos_ >= size_) return {0, Eof()};
  size_t n = 0;
  while (n < len && piece_ < pieces_.size()) {
    std::string_view p = pieces_[piece_];
    const int64_t within = pos_ - pieceStart_;
    size_t take = std::min(len - n, p.size() - static_cast<size_t>(within));
    std::memcpy(buf + n, p.data() + within, take);
    n += take;
    pos_ += static_cast<int64_t>(take);
    if (pos_ == pieceStart_ + static_cast<int64_t>(p.size())) {
      pieceStart_ = pos_;
      ++piece_;
    }
  }
  return {n, Error()};
}

Result<int64_t> viewReader::Seek(int64_t offset, io::Whence whence) {
  int64_t base = whence == io::Whence::kStart ? 0 : whence == io::Whence::kCurrent ? pos_ : size_;
  if (base + offset < 0) return Error::New("Seek: negative position");
  pos_ = base + offset;
  piece_ = 0;
  pieceStart_ = 0;
  // Finds the piece again from the front. Equality counts, so a border belongs to the piece after
  // it: with pieces of 4 and 3 bytes, position 4 gives piece_ 1 and pieceStart_ 4. A position past
  // the end is accepted, and the next Read reports Eof.
  while (piece_ < pieces_.size() && pieceStart_ + static_cast<int64_t>(pieces_[piece_].size()) <= pos_) {
    pieceStart_ += static_cast<int64_t>(pieces_[piece_].size());
    ++piece_;
  }
  return pos_;
}

// Both the code and the message text must match, so an AccessDenied with another message goes back
// to the caller and does not start the single-PUT fallback.
bool isAccessDeniedForMultipart(const Error& err) {
  ErrorResponse r = ToErrorResponse(err);
  return r.Code == "AccessDenied" && r.Message.find("Access Denied") != std::string::npos;
}

// Returns the current position as the place to rewind to, or -1 when the reader cannot go back. A
// Seek that fails is an error, not -1.
Result<int64_t> readerStart(io::Reader& reader) {
  if (!isSeekableBody(reader)) return int64_t{-1};
  auto* seeker = dynamic_cast<io::Seeker*>(&reader);
  if (seeker == nullptr) return int64_t{-1};
  return seeker->Seek(0, io::Whence::kCurrent);
}

// With nothing consumed the reader still stands where it started, so even an unseekable one can be
// used again. When a needed rewind is impossible, the caller gets the original refusal, not the
// seek error.
Error rewindForFallback(io::Reader& reader, int64_t start, int64_t consumed, const Error& refusal) {
  if (consumed == 0) return Error();
  if (start < 0) return refusal;  // bytes are gone: a single PUT would store shifted data
  // The cast holds because start is non-negative only when readerStart found an io::Seeker on this
  // same reader. The rewind goes to start, not to 0: a reader handed over at offset 100 returns to
  // 100.
  auto* seeker = dynamic_cast<io::Seeker*>(&reader);
  Result<int64_t> r = seeker->Seek(start, io::Whence::kStart);
  if (!r.ok()) return refusal;
  return Error();
}

// S3 keeps the parts of an unfinished upload until it is completed or aborted. The abort runs
// under cleanupContext, so an upload that failed through cancellation can still be cleaned up.
void abortAfterFailure(Client& c, const context::Context& caller, std::string_view bucketName,
                       std::string_view objectName, std::string_view uploadID) {
  IgnoreError(c.abortMultipartUpload(cleanupContext(caller), bucketName, objectName, uploadID),
              "the upload's own failure is what the caller needs; the abort is best effort");
}

Result<std::string> requireUploadID(std::string uploadID) {
  if (uploadID.empty()) return Error::New("the server answered an upload initiation without an upload id");
  return uploadID;
}

Error errPartWithoutETag(int partNumber) {
  return Error::New("the server accepted part " + std::to_string(partNumber) +
                    " without an ETag; the upload cannot be completed with it");
}

// ---- Requests ----

Result<initiateMultipartUploadResult> Client::initiateMultipartUpload(const context::Context& ctx,
                                                                      std::string_view bucketName,
                                                                      std::string_view objectName,
                                                                      const PutObjectOptions& opts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.objectName = std::string(objectName);
  m.queryValues["uploads"] = {""};
  m.customHeader = opts.Header();
  Result<http::Response> resp = executeMethod(ctx, "POST", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, bucketName, objectName);
  initiateMultipartUploadResult out;
  if (resp->body == nullptr) return Error::New("EOF");
  if (Error e = xmlDecoder(*resp->body, out)) return e;
  return out;
}

Result<std::string> Client::newUploadID(const context::Context& ctx, std::string_view bucketName,
                                        std::string_view objectName, const PutObjectOptions& opts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  Result<initiateMultipartUploadResult> r = initiateMultipartUpload(ctx, bucketName, objectName, opts);
  if (!r.ok()) return r.error();
  return requireUploadID(std::move(r->UploadID));
}

Result<ObjectPart> Client::uploadPart(const context::Context& ctx, std::string_view bucketName,
                                      std::string_view objectName, std::string_view uploadID,
                                      std::shared_ptr<io::Reader> reader, int partNumber,
                                      std::string_view md5Base64, std::string_view sha256Hex, int64_t size,
                                      const std::shared_ptr<const encrypt::ServerSide>& sse) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  if (size > maxSinglePutObjectSize) {
    return ErrEntityTooLarge(size, maxSinglePutObjectSize, std::string(bucketName), std::string(objectName));
  }
  if (size < 0) return ErrEntityTooSmall(size, std::string(bucketName), std::string(objectName));
  if (partNumber <= 0) return ErrInvalidArgument("Part number cannot be negative or equal to zero.");
  if (uploadID.empty()) return ErrInvalidArgument("UploadID cannot be empty.");
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.objectName = std::string(objectName);
  m.queryValues["partNumber"] = {std::to_string(partNumber)};
  m.queryValues["uploadId"] = {std::string(uploadID)};
  // S3 does not store customer-provided keys, so their headers must go with each part request.
  // Other encryption kinds add no headers here.
  if (sse != nullptr && sse->Type() == encrypt::SSEC) sse->Marshal(m.customHeader);
  Result<std::string> etag = putContent(ctx, std::move(m), std::move(reader), size, md5Base64, sha256Hex);
  if (!etag.ok()) return etag.error();
  // The completion has to name the ETag of each part, so a part without one fails now instead of
  // after the remaining parts are sent.
  if (etag->empty()) return errPartWithoutETag(partNumber);
  ObjectPart part;
  part.PartNumber = partNumber;
  part.Size = size;
  part.ETag = std::move(etag).value();
  return part;
}

Result<completeMultipartUploadResult> Client::completeMultipartUpload(const context::Context& ctx,
                                                                      std::string_view bucketName,
                                                                      std::string_view objectName,
                                                                      std::string_view uploadID,
                                                                      const s3::completeMultipartUpload& complete) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  std::string body = marshalCompleteMultipartUpload(complete);
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.objectName = std::string(objectName);
  m.queryValues["uploadId"] = {std::string(uploadID)};
  // The hash and the length must be taken before the string is moved into the reader below.
  m.contentSHA256Hex = sum256Hex(body);
  m.contentLength = static_cast<int64_t>(body.size());
  m.contentBody = std::make_shared<io::BytesReader>(std::move(body));
  Result<http::Response> resp = executeMethod(ctx, "POST", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, bucketName, objectName);
  if (resp->body == nullptr) return Error::New("EOF");
  // Read whole because it may be decoded twice: first as a result and then, if Bucket is empty, as
  // an error document.
  Result<std::string> answer = readAnswerBody(*resp->body);
  if (!answer.ok()) return answer.error();
  completeMultipartUploadResult out;
  io::BytesReader again(*answer);
  if (Error e = xmlDecoder(again, out)) return e;
  if (out.Bucket.empty()) {
    // A 200 answer may still carry an error document.
    ErrorResponse er;
    if (!DecodeErrorDocument(*answer, er)) {
      return Error::New("the completion answer names no bucket and is no error document");
    }
    return AsError(std::move(er));
  }
  return out;
}

// ---- The sequential part loop ----

namespace {

// Reads one part into buf, hashes it and uploads it before reading the next, so one part buffer
// serves the whole upload. Once an upload id exists, failures go through fail, which aborts the
// upload before returning the error. consumed reports the bytes read into parts even on failure,
// while the result is the number of bytes uploaded.
Result<int64_t> sequentialParts(Client& c, const context::Context& ctx, std::string_view bucketName,
                                std::string_view objectName, io::Reader& source, int64_t size,
                                const PutObjectOptions& opts, int64_t& consumed) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  // Passes -1 even when size is known, so the part size and count do not depend on size. A known
  // size only limits the reading and is checked after the loop.
  Result<partInfo> info = optimalPartInfo(-1);
  if (!info.ok()) return info.error();
  Result<std::string> uploadID = c.newUploadID(ctx, bucketName, objectName, opts);
  if (!uploadID.ok()) return uploadID.error();
  auto fail = [&](Error e) -> Error {
    abortAfterFailure(c, ctx, bucketName, objectName, *uploadID);
    return e;
  };
  // A known size is `size` bytes from the reader's position, no more.
  std::unique_ptr<io::LimitReader> limited;
  // The aliasing constructor with an empty owner gives a pointer that never deletes source, so the
  // caller must keep source alive for the whole call.
  std::shared_ptr<io::Reader> unowned(std::shared_ptr<io::Reader>(), &source);
  io::Reader* in = &source;
  if (size >= 0) {
    limited = std::make_unique<io::LimitReader>(unowned, size);
    in = limited.get();
  }
  partBuffer buf(info->partSize);
  std::vector<CompletePart> parts;
  int64_t n = 0;
  // With parts of 10 bytes, a stream of 20 gives two full parts, and an empty third Fill ends the
  // loop. A stream of 25 ends it after the third part, which is short.
  for (int partNumber = 1; partNumber <= info->totalPartsCount; ++partNumber) {
    auto [hashes, sums] = c.hashMaterials();
    Error readErr = buf.Fill(*in);
    // Added before readErr is checked, so the fallback also knows about bytes taken by a Fill that
    // failed.
    consumed += buf.size();
    if (readErr) return fail(readErr);
    if (buf.size() == 0) break;
    if (buf.full() && partNumber == info->totalPartsCount) {
      // The last part the upload can carry is full: anything after it would
      // be lost from the object.
      char probe;
      // Probes through in, so with a known size the limit also holds here, and bytes of source
      // beyond it do not count as excess.
      io::ReadResult more = in->Read(&probe, 1);
      if (more.n > 0) {
        return fail(ErrEntityTooLarge(maxMultipartPutObjectSize + 1, maxMultipartPutObjectSize,
                                      std::string(bucketName), std::string(objectName)));
      }
      if (more.err && !IsEof(more.err)) return fail(more.err);
    }
    std::string md5Base64, sha256Hex;
    for (auto& [name, h] : hashes) {
      for (std::string_view b : buf.blocks()) h->Write(b);
      if (name == "md5") md5Base64 = digest::Base64(h->Sum());
      if (name == "sha256") sha256Hex = digest::Hex(h->Sum());
    }
    // The body only views the blocks of buf, so the upload of this part must be finished before
    // the next Fill overwrites them.
    std::shared_ptr<io::Reader> body = newHook(std::make_shared<viewReader>(buf.blocks()), opts.Progress);
    Result<ObjectPart> part = c.uploadPart(ctx, bucketName, objectName, *uploadID, body, partNumber, md5Base64,
                                           sha256Hex, buf.size(), opts.ServerSideEncryption);
    if (!part.ok()) return fail(part.error());
    parts.push_back({part->PartNumber, part->ETag});
    n += buf.size();
    if (!buf.full()) break;
  }
  // The limit keeps out bytes beyond a known size; this catches a stream that ends early. If 60
  // bytes arrive of a declared 100, the upload is aborted instead of being completed as a
  // truncated object.
  if (size >= 0 && n < size) {
    return fail(ErrUnexpectedEOF(n, size, std::string(bucketName), std::string(objectName)));
  }
  sortCompletedParts(parts);
  Result<completeMultipartUploadResult> done =
      c.completeMultipartUpload(ctx, bucketName, objectName, *uploadID, s3::completeMultipartUpload{std::move(parts)});
  if (!done.ok()) return fail(done.error());
  return n;
}

}  // namespace

// Runs the part loop with no fallback, so a refusal goes straight to the caller. A null reader is
// uploaded as an empty stream.
Result<int64_t> Client::putObjectMultipartNoStream(const context::Context& ctx, std::string_view bucketName,
                                                   std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                                   int64_t size, const PutObjectOptions& opts) {
  if (reader == nullptr) reader = std::make_shared<io::BytesReader>(std::string());
  int64_t consumed = 0;
  return sequentialParts(*this, ctx, bucketName, objectName, *reader, size, opts, consumed);
}

Result<int64_t> Client::putObjectMultipart(const context::Context& ctx, std::string_view bucketName,
                                           std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                           int64_t size, const PutObjectOptions& opts) {
  if (reader == nullptr) reader = std::make_shared<io::BytesReader>(std::string());
  // Taken before the loop moves the reader, because this is the position the fallback rewinds to.
  Result<int64_t> start = readerStart(*reader);
  if (!start.ok()) return ErrInvalidArgument(start.error().Message());
  int64_t consumed = 0;
  Result<int64_t> n = sequentialParts(*this, ctx, bucketName, objectName, *reader, size, opts, consumed);
  if (n.ok() || !isAccessDeniedForMultipart(n.error())) return n;
  if (size > maxSinglePutObjectSize) {
    return ErrEntityTooLarge(size, maxSinglePutObjectSize, std::string(bucketName), std::string(objectName));
  }
  // If the initiation itself was refused, consumed is 0 and the reader needs no rewind. If a later
  // request was refused, the bytes already read must be read again from start.
  if (Error e = rewindForFallback(*reader, *start, consumed, n.error())) return e;
  return putObjectNoChecksum(ctx, bucketName, objectName, reader, size, opts);
}

}  // namespace dorvu::s3
