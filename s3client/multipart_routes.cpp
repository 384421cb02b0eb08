// The multipart routes of the upload route choice: parallel parts read by
// position from a local file, streamed parts of a known size from any other
// reader, and buffered parts of a stream of unknown length.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "s3client/api.h"
#include "s3client/hook_reader.h"
#include "s3client/local_file.h"
#include "s3client/multipart_internal.h"
#include "s3client/no_throw.h"
#include "s3client/pkg/io/section.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/put_object.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// Exactly `n` bytes of a shared source: a source that ends sooner is an
// unexpected end, so a short reader never passes for a complete part. Counts
// what it took from the source.
class exactReader final : public io::Reader {
 public:
  exactReader(io::Reader& source, int64_t n, int64_t& consumed) : source_(source), left_(n), consumed_(consumed) {}
  io::ReadResult Read(char* buf, size_t len) override {
    if (left_ == 0) return {0, Eof()};
    len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), left_));
    io::ReadResult r = source_.Read(buf, len);
    left_ -= static_cast<int64_t>(r.n);
    consumed_ += static_cast<int64_t>(r.n);
    if (IsEof(r.err) && left_ > 0) return {r.n, io::ErrUnexpectedEof()};
    if (IsEof(r.err)) r.err = Error();
    return r;
  }

 private:
  io::Reader& source_;
  int64_t left_;
  int64_t& consumed_;
};

// The workers of one parallel upload: they take part numbers from a shared
// counter until none is left or a part failed. The destructor stops and
// joins them, so no worker outlives the call.
class partWorkers {
 public:
  partWorkers() = default;
  partWorkers(const partWorkers&) = delete;
  partWorkers& operator=(const partWorkers&) = delete;
  ~partWorkers() {
    failed.store(true);
    Join();
  }
  // Starts up to `count` workers. When the system gives no more threads,
  // the ones started stop at their next part and the failure is answered.
  template <class F>
  [[nodiscard]] Error Start(int count, F work) {
    try {
      for (int i = 0; i < count; ++i) threads_.emplace_back(work);
    } catch (...) {
      failed.store(true);
      return thrownError(std::current_exception());
    }
    return Error();
  }
  void Join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  std::atomic<bool> failed{false};

 private:
  std::vector<std::thread> threads_;
};

Result<int64_t> streamedParts(Client& c, const context::Context& ctx, std::string_view bucketName,
                              std::string_view objectName, io::Reader& reader, int64_t size,
                              const PutObjectOptions& opts, int64_t& consumed) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  Result<partInfo> info = optimalPartInfo(size);
  if (!info.ok()) return info.error();
  Result<std::string> uploadID = c.newUploadID(ctx, bucketName, objectName, opts);
  if (!uploadID.ok()) return uploadID.error();
  std::vector<CompletePart> parts;
  int64_t n = 0;
  for (int64_t k = 1; k <= info->totalPartsCount; ++k) {
    const int64_t length = k == info->totalPartsCount ? info->lastPartSize : info->partSize;
    std::shared_ptr<io::Reader> body =
        newHook(std::make_shared<exactReader>(reader, length, consumed), opts.Progress);
    Result<ObjectPart> part = c.uploadPart(ctx, bucketName, objectName, *uploadID, body, static_cast<int>(k), "",
                                           "", length, opts.ServerSideEncryption);
    if (!part.ok()) {
      abortAfterFailure(c, ctx, bucketName, objectName, *uploadID);
      return part.error();
    }
    parts.push_back({part->PartNumber, part->ETag});
    n += length;
  }
  sortCompletedParts(parts);
  Result<completeMultipartUploadResult> done =
      c.completeMultipartUpload(ctx, bucketName, objectName, *uploadID, s3::completeMultipartUpload{std::move(parts)});
  if (!done.ok()) {
    abortAfterFailure(c, ctx, bucketName, objectName, *uploadID);
    return done.error();
  }
  return n;
}

}  // namespace

Result<int64_t> Client::putObjectMultipartStream(const context::Context& ctx, std::string_view bucketName,
                                                 std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                                 int64_t size, const PutObjectOptions& opts) {
  if (reader == nullptr) reader = std::make_shared<io::BytesReader>(std::string());
  Result<int64_t> n = int64_t{0};
  int64_t start = -1, consumed = 0;
  if (!isObject(reader.get()) && isReadAt(reader.get())) {
    // Read by position: the file's own offset never moves.
    n = putObjectMultipartStreamFromReadAt(ctx, bucketName, objectName, reader, size, opts);
  } else {
    Result<int64_t> at = readerStart(*reader);
    if (!at.ok()) return ErrInvalidArgument(at.error().Message());
    start = *at;
    n = streamedParts(*this, ctx, bucketName, objectName, *reader, size, opts, consumed);
  }
  if (n.ok() || !isAccessDeniedForMultipart(n.error())) return n;
  if (size > maxSinglePutObjectSize) {
    return ErrEntityTooLarge(size, maxSinglePutObjectSize, std::string(bucketName), std::string(objectName));
  }
  if (Error e = rewindForFallback(*reader, start, consumed, n.error())) return e;
  return putObjectNoChecksum(ctx, bucketName, objectName, reader, size, opts);
}

Result<int64_t> Client::putObjectMultipartStreamNoChecksum(const context::Context& ctx,
                                                           std::string_view bucketName,
                                                           std::string_view objectName,
                                                           std::shared_ptr<io::Reader> reader, int64_t size,
                                                           const PutObjectOptions& opts) {
  if (reader == nullptr) reader = std::make_shared<io::BytesReader>(std::string());
  int64_t consumed = 0;
  return streamedParts(*this, ctx, bucketName, objectName, *reader, size, opts, consumed);
}

Result<int64_t> Client::putObjectMultipartStreamFromReadAt(const context::Context& ctx,
                                                           std::string_view bucketName,
                                                           std::string_view objectName,
                                                           std::shared_ptr<io::Reader> reader, int64_t size,
                                                           const PutObjectOptions& opts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  auto file = std::dynamic_pointer_cast<File>(reader);
  if (file == nullptr) return ErrInvalidArgument("the parallel upload needs a local file");
  Result<partInfo> info = optimalPartInfo(size);
  if (!info.ok()) return info.error();
  // Parts are `size` bytes from the file's current offset, read by position.
  Result<int64_t> base = file->Seek(0, io::Whence::kCurrent);
  if (!base.ok()) return ErrInvalidArgument(base.error().Message());
  Result<std::string> uploadID = newUploadID(ctx, bucketName, objectName, opts);
  if (!uploadID.ok()) return uploadID.error();

  const int64_t total = info->totalPartsCount;
  std::vector<CompletePart> parts(static_cast<size_t>(total));
  std::vector<int64_t> sizes(static_cast<size_t>(total), -1);
  std::mutex mu;
  Error firstError;
  std::atomic<int64_t> next{1};
  // A failed part cancels the parts still in flight.
  std::pair<context::Context, context::CancelFunc> partCtx = ctx.WithCancel();
  {
    partWorkers workers;
    const int count = static_cast<int>(std::min<int64_t>(opts.getNumThreads(), total));
    Error started = workers.Start(count, [&] {
      while (!workers.failed.load()) {
        const int64_t k = next.fetch_add(1);
        if (k > total) return;
        const int64_t length = k == total ? info->lastPartSize : info->partSize;
        const int64_t off = *base + (k - 1) * info->partSize;
        // A part that throws (a caller's progress hook, memory) fails as any part does.
        Result<ObjectPart> part = noThrow([&] {
          std::shared_ptr<io::Reader> body =
              newHook(std::make_shared<io::SectionReader>(file, off, length), opts.Progress);
          return uploadPart(partCtx.first, bucketName, objectName, *uploadID, body, static_cast<int>(k), "", "",
                            length, opts.ServerSideEncryption);
        });
        std::lock_guard<std::mutex> l(mu);
        if (!part.ok()) {
          if (!firstError) firstError = part.error();
          workers.failed.store(true);
          partCtx.second();
          return;
        }
        parts[static_cast<size_t>(k - 1)] = {part->PartNumber, std::move(part->ETag)};
        sizes[static_cast<size_t>(k - 1)] = length;
      }
    });
    if (started) {
      std::lock_guard<std::mutex> l(mu);
      if (!firstError) firstError = std::move(started);
    }
    // Every worker has ended before the outcome is decided: none is left
    // reading the caller's file, and no part lands after an abort.
    workers.Join();
  }
  partCtx.second();
  int64_t n = 0;
  for (int64_t s : sizes) {
    if (s > 0) n += s;
  }
  if (firstError) {
    abortAfterFailure(*this, ctx, bucketName, objectName, *uploadID);
    return firstError;
  }
  sortCompletedParts(parts);
  Result<completeMultipartUploadResult> done =
      completeMultipartUpload(ctx, bucketName, objectName, *uploadID, s3::completeMultipartUpload{std::move(parts)});
  if (!done.ok()) {
    abortAfterFailure(*this, ctx, bucketName, objectName, *uploadID);
    return done.error();
  }
  return n;
}

Result<int64_t> Client::putObjectMultipartStreamNoLength(const context::Context& ctx, std::string_view bucketName,
                                                         std::string_view objectName,
                                                         std::shared_ptr<io::Reader> reader, int64_t,
                                                         const PutObjectOptions& opts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  if (reader == nullptr) reader = std::make_shared<io::BytesReader>(std::string());
  Result<partInfo> info = optimalPartInfo(-1);
  if (!info.ok()) return info.error();
  Result<std::string> uploadID = newUploadID(ctx, bucketName, objectName, opts);
  if (!uploadID.ok()) return uploadID.error();
  auto fail = [&](Error e) -> Error {
    abortAfterFailure(*this, ctx, bucketName, objectName, *uploadID);
    return e;
  };
  partBuffer buf(info->partSize);
  std::vector<CompletePart> parts;
  int64_t n = 0;
  for (int64_t k = 1; k <= info->totalPartsCount; ++k) {
    if (Error e = buf.Fill(*reader)) return fail(e);
    if (buf.size() == 0 && k > 1) break;
    if (buf.full() && k == info->totalPartsCount) {
      // The last part the upload can carry is full: anything after it would
      // be lost from the object.
      char probe;
      io::ReadResult more = reader->Read(&probe, 1);
      if (more.n > 0) {
        return fail(ErrEntityTooLarge(maxMultipartPutObjectSize + 1, maxMultipartPutObjectSize,
                                      std::string(bucketName), std::string(objectName)));
      }
      if (more.err && !IsEof(more.err)) return fail(more.err);
    }
    std::shared_ptr<io::Reader> body = newHook(std::make_shared<viewReader>(buf.blocks()), opts.Progress);
    Result<ObjectPart> part = uploadPart(ctx, bucketName, objectName, *uploadID, body, static_cast<int>(k), "", "",
                                         buf.size(), opts.ServerSideEncryption);
    if (!part.ok()) return fail(part.error());
    parts.push_back({part->PartNumber, part->ETag});
    n += buf.size();
    if (!buf.full()) break;
  }
  sortCompletedParts(parts);
  Result<completeMultipartUploadResult> done =
      completeMultipartUpload(ctx, bucketName, objectName, *uploadID, s3::completeMultipartUpload{std::move(parts)});
  if (!done.ok()) return fail(done.error());
  return n;
}

}  // namespace dorvu::s3
