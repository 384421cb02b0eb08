// Object upload: the route choice, the single PUT and the file upload.
#include "s3client/put_object.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "s3client/api.h"
#include "s3client/get_object.h"
#include "s3client/hook_reader.h"
#include "s3client/local_file.h"
#include "s3client/pkg/io/section.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// `size` bytes of a seekable reader from the offset it was at when the
// upload began; rewinding goes back to that offset, not to the stream's start.
class rebasedBody final : public io::Reader, public io::Seeker {
 public:
  rebasedBody(std::shared_ptr<io::Reader> source, io::Seeker* seeker, int64_t base, int64_t size)
      : source_(std::move(source)), seeker_(seeker), base_(base), size_(size) {}

  io::ReadResult Read(char* buf, size_t len) override {
    if (pos_ >= size_) return {0, Eof()};
    len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), size_ - pos_));
    io::ReadResult r = source_->Read(buf, len);
    pos_ += static_cast<int64_t>(r.n);
    return r;
  }
  Result<int64_t> Seek(int64_t offset, io::Whence whence) override {
    int64_t target = whence == io::Whence::kStart ? offset : whence == io::Whence::kCurrent ? pos_ + offset
                                                                                            : size_ + offset;
    if (target < 0) return Error::New("Seek: invalid offset");
    Result<int64_t> r = seeker_->Seek(base_ + target, io::Whence::kStart);
    if (!r.ok()) return r.error();
    pos_ = target;
    return pos_;
  }

 private:
  std::shared_ptr<io::Reader> source_;
  io::Seeker* seeker_;
  int64_t base_, size_;
  int64_t pos_ = 0;
};

const std::map<std::string, std::string>& MediaTypes() {
  static const auto* table = [] {
    auto* m = new std::map<std::string, std::string>{
        {".avif", "image/avif"},     {".css", "text/css"},          {".csv", "text/csv"},
        {".gif", "image/gif"},       {".gz", "application/gzip"},   {".htm", "text/html"},
        {".html", "text/html"},      {".jpeg", "image/jpeg"},       {".jpg", "image/jpeg"},
        {".js", "text/javascript"},  {".json", "application/json"}, {".md", "text/markdown"},
        {".mjs", "text/javascript"}, {".mp3", "audio/mpeg"},        {".mp4", "video/mp4"},
        {".pdf", "application/pdf"}, {".png", "image/png"},         {".svg", "image/svg+xml"},
        {".tar", "application/x-tar"}, {".txt", "text/plain"},      {".wasm", "application/wasm"},
        {".webp", "image/webp"},     {".xml", "text/xml"},          {".zip", "application/zip"},
    };
    // The system's table wins over the built-in one.
    std::ifstream f("/etc/mime.types");
    std::string line;
    while (std::getline(f, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type, ext;
      if (!(words >> type) || type.find('/') == std::string::npos) continue;
      while (words >> ext) (*m)["." + s3utils::ToLower(ext)] = type;
    }
    return m;
  }();
  return *table;
}

}  // namespace

Result<partInfo> optimalPartInfo(int64_t objectSize) {
  if (objectSize < 0) objectSize = maxMultipartPutObjectSize;
  if (objectSize > maxMultipartPutObjectSize) {
    return ErrEntityTooLarge(objectSize, maxMultipartPutObjectSize, "", "");
  }
  const int64_t granule = minPartSize * maxPartsCount;
  int64_t multiples = std::max<int64_t>(1, (objectSize + granule - 1) / granule);
  partInfo p;
  p.partSize = multiples * minPartSize;
  p.totalPartsCount = std::max<int64_t>(1, (objectSize + p.partSize - 1) / p.partSize);
  p.lastPartSize = objectSize - (p.totalPartsCount - 1) * p.partSize;
  return p;
}

bool isReadAt(const io::Reader* reader) {
  const auto* f = dynamic_cast<const File*>(reader);
  if (f == nullptr) return false;
  const std::string& n = f->Name();
  return n != "/dev/stdin" && n != "/dev/stdout" && n != "/dev/stderr";
}

bool isObject(const io::Reader* reader) { return dynamic_cast<const Object*>(reader) != nullptr; }

std::string mediaTypeForFile(std::string_view filePath) {
  std::string_view base = filePath.substr(filePath.rfind('/') == std::string_view::npos ? 0 : filePath.rfind('/') + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const auto& table = MediaTypes();
  auto it = table.find(s3utils::ToLower(base.substr(dot)));
  return it == table.end() ? std::string("application/octet-stream") : it->second;
}

Result<int64_t> chooseUploadRoute(const http::URL& endpoint, credentials::SignatureType overrideSignerType,
                                  const uploadRoutes& routes, const context::Context& ctx,
                                  std::string_view bucketName, std::string_view objectName,
                                  std::shared_ptr<io::Reader> reader, int64_t size, const PutObjectOptions& opts) {
  if (size > maxMultipartPutObjectSize) {
    return ErrEntityTooLarge(size, maxMultipartPutObjectSize, std::string(bucketName), std::string(objectName));
  }
  if (s3utils::IsGoogleEndpoint(endpoint)) return routes.single(ctx, bucketName, objectName, reader, size, opts);
  if (overrideSignerType == credentials::SignatureV2) {
    if (size >= 0 && size < minPartSize) return routes.single(ctx, bucketName, objectName, reader, size, opts);
    return routes.multipart(ctx, bucketName, objectName, reader, size, opts);
  }
  if (size < 0) return routes.streamNoLength(ctx, bucketName, objectName, reader, size, opts);
  if (size < minPartSize) return routes.single(ctx, bucketName, objectName, reader, size, opts);
  return routes.stream(ctx, bucketName, objectName, reader, size, opts);
}

// ---- Entry points ----

Result<int64_t> Client::PutObject(std::string_view bucketName, std::string_view objectName,
                                  std::shared_ptr<io::Reader> reader, int64_t objectSize,
                                  const PutObjectOptions& opts) {
  return PutObjectWithContext(context::Background(), bucketName, objectName, std::move(reader), objectSize, opts);
}

Result<int64_t> Client::PutObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                             std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                             int64_t objectSize, const PutObjectOptions& opts) {
  if (Error e = opts.validate()) return e;
  return putObjectCommon(ctx, bucketName, objectName, std::move(reader), objectSize, opts);
}

Result<int64_t> Client::putObjectCommon(const context::Context& ctx, std::string_view bucketName,
                                        std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                        int64_t size, const PutObjectOptions& opts) {
  uploadRoutes routes;
  routes.single = [this](auto&&... a) { return putObjectNoChecksum(a...); };
  routes.multipart = [this](auto&&... a) { return putObjectMultipart(a...); };
  routes.streamNoLength = [this](auto&&... a) { return putObjectMultipartStreamNoLength(a...); };
  routes.stream = [this](auto&&... a) { return putObjectMultipartStream(a...); };
  settings s = snapshot();
  return chooseUploadRoute(s.endpointURL, s.overrideSignerType, routes, ctx, bucketName, objectName,
                           std::move(reader), size, opts);
}

Result<int64_t> Client::FPutObject(std::string_view bucketName, std::string_view objectName,
                                   const std::string& filePath, const PutObjectOptions& opts) {
  return FPutObjectWithContext(context::Background(), bucketName, objectName, filePath, opts);
}

Result<int64_t> Client::FPutObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                              std::string_view objectName, const std::string& filePath,
                                              const PutObjectOptions& opts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  Result<std::shared_ptr<File>> file = File::Open(filePath);
  if (!file.ok()) return file.error();
  Result<int64_t> size = (*file)->Size();
  if (!size.ok()) return size.error();
  PutObjectOptions o = opts;
  if (o.ContentType.empty()) o.ContentType = mediaTypeForFile(filePath);
  return PutObjectWithContext(ctx, bucketName, objectName, *file, *size, o);
}

// ---- The single PUT ----

Result<int64_t> Client::putObjectNoChecksum(const context::Context& ctx, std::string_view bucketName,
                                            std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                            int64_t size, const PutObjectOptions& opts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  if (size < 0 && !s3utils::IsGoogleEndpoint(snapshot().endpointURL)) {
    return ErrEntityTooSmall(size, std::string(bucketName), std::string(objectName));
  }
  std::shared_ptr<io::Reader> body = reader;
  if (size > 0 && reader != nullptr) {
    // The bytes sent are `size` bytes from the reader's current position,
    // and a retry goes back to that position.
    if (isReadAt(reader.get()) && !isObject(reader.get())) {
      auto file = std::static_pointer_cast<File>(reader);
      Result<int64_t> pos = file->Seek(0, io::Whence::kCurrent);
      if (!pos.ok()) return ErrInvalidArgument(pos.error().Message());
      body = std::make_shared<io::SectionReader>(file, *pos, size);
    } else if (isSeekableBody(*reader)) {
      auto* seeker = dynamic_cast<io::Seeker*>(reader.get());
      Result<int64_t> pos = seeker->Seek(0, io::Whence::kCurrent);
      if (!pos.ok()) return ErrInvalidArgument(pos.error().Message());
      body = std::make_shared<rebasedBody>(reader, seeker, *pos, size);
    }
  }
  body = newHook(std::move(body), opts.Progress);
  Result<ObjectInfo> info = putObjectDo(ctx, bucketName, objectName, std::move(body), "", "", size, opts);
  if (!info.ok()) return info.error();
  return size;
}

Result<ObjectInfo> Client::putObjectDo(const context::Context& ctx, std::string_view bucketName,
                                       std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                       std::string_view md5Base64, std::string_view sha256Hex, int64_t size,
                                       const PutObjectOptions& opts) {
  Result<requestMetadata> request = objectRequest(bucketName, objectName);
  if (!request.ok()) return request.error();
  requestMetadata m = std::move(request).value();
  m.customHeader = opts.Header();
  Result<std::string> etag = putContent(ctx, std::move(m), std::move(reader), size, md5Base64, sha256Hex);
  if (!etag.ok()) return etag.error();
  ObjectInfo info;
  info.ETag = std::move(etag).value();
  info.Size = size;
  return info;
}

Result<std::string> Client::putContent(const context::Context& ctx, requestMetadata metadata,
                                       std::shared_ptr<io::Reader> body, int64_t size, std::string_view md5Base64,
                                       std::string_view sha256Hex) {
  const std::string bucketName = metadata.bucketName;
  const std::string objectName = metadata.objectName;
  metadata.contentBody = std::move(body);
  metadata.contentLength = size;
  metadata.contentMD5Base64 = std::string(md5Base64);
  metadata.contentSHA256Hex = std::string(sha256Hex);
  Result<http::Response> resp = executeMethod(ctx, "PUT", std::move(metadata));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, bucketName, objectName);
  return trimEtag(resp->header.Get("ETag"));
}

}  // namespace dorvu::s3
