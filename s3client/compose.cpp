// Server-side copy and compose: CopyObject, ComposeObject and the two
// low-level copy requests (a plain copy, a part copy from a byte range).
#include "s3client/compose.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "s3client/api.h"
#include "s3client/multipart.h"
#include "s3client/multipart_internal.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"
#include "s3client/xml_fields.h"

namespace dorvu::s3 {
namespace {

constexpr std::string_view kCopySource = "X-Amz-Copy-Source";
// Shared by SetMatchETagCond and ComposeObjectWithProgress, which looks for this header to learn
// whether the caller has already set a condition of their own.
constexpr std::string_view kCopySourceIfMatch = "X-Amz-Copy-Source-If-Match";
constexpr std::string_view kCopySourceRange = "X-Amz-Copy-Source-Range";


// Compares without regard to ASCII case. The sizes are compared first because std::equal with
// three iterators would otherwise read past a shorter `b`. The casts to unsigned char are needed
// since std::tolower is undefined for negative values other than EOF.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalFold(s.substr(0, prefix.size()), prefix);
}

// The slash between bucket and object is joined in before encoding, so the whole path goes through
// EncodePath once.
std::string copySource(std::string_view bucket, std::string_view object) {
  return s3utils::EncodePath(std::string(bucket) + "/" + std::string(object));
}

// Reads and drops `n` bytes of the caller's progress reader; its errors do
// not concern the copy.
void advanceProgress(io::Reader* progress, int64_t n) {
  if (progress == nullptr) return;
  // The buffer never exceeds 64 KiB however large the copy was, and the loop asks for no more than
  // what is left. For n = 100000 it requests at most 65536 bytes first and then the remainder.
  std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(n, 64 * 1024)));
  int empty = 0;
  while (n > 0) {
    io::ReadResult r = progress->Read(buf.data(), static_cast<size_t>(std::min<int64_t>(n, buf.size())));
    n -= static_cast<int64_t>(r.n);
    if (r.err) return;
    // Empty reads are counted over the whole call, so a reader that delivers nothing and reports
    // no error can't keep the loop running forever.
    if (r.n == 0 && ++empty >= io::kMaxEmptyReads) return;
  }
}

// The error document of an answer given with 200, or no error: a copy the
// server accepted may still have failed, and then that is its error.
Error errorInAnswer(const http::Response& resp, std::string_view body) {
  ErrorResponse er;
  // A body that does not decode as an error document is no failure at this point; the callers
  // decide what else it may be.
  if (!DecodeErrorDocument(body, er)) return Error();
  // A document without a code still marks a failed copy, so it gets a general code instead of an
  // empty one.
  if (er.Code.empty()) er.Code = "InternalError";
  er.StatusCode = resp.status_code;
  er.Headers = resp.header;
  return AsError(std::move(er));
}

// The body of a copy answered 200. One that would hand out a NUL is refused:
// neither a result nor an error document can be read from it.
Result<std::string> readAnswer(http::Response& resp) {
  if (resp.body == nullptr) return std::string();
  Result<std::string> body = readAnswerBody(*resp.body);
  if (!body.ok()) return body;
  if (Error e = xmlRefuseNul(*body)) return e;
  return body;
}

// The answer of a copy or part copy accepted with 200: its result record,
// or the error document it holds instead.
Result<copyObjectResult> decodeCopyAnswer(http::Response& resp) {
  Result<std::string> body = readAnswer(resp);
  if (!body.ok()) return body.error();
  // The error document is looked for before the result is parsed. In the other order, a failure
  // sent with status 200 would be read as a copy result with missing fields.
  if (Error e = errorInAnswer(resp, *body)) return e;
  pugi::xml_document doc;
  if (xmlLoadDocument(*body, doc)) return Error::New("the copy answer is not an XML document");
  copyObjectResult out;
  if (Error e = out.UnmarshalXML(doc.document_element())) return e;
  return out;
}

// The body of an object copy answered 200: an error document there is the
// failure of the copy; anything else (a copy result, nothing) is success.
Error checkCopyAnswer(http::Response& resp) {
  Result<std::string> body = readAnswer(resp);
  if (!body.ok()) return body.error();
  return errorInAnswer(resp, *body);
}

// Sends one part copy of an open multipart upload. The headers must already hold the source, the
// range if there is one, and any encryption or condition fields; only the query with part number
// and upload id is added here.
Result<CompletePart> sendPartCopy(Client& c, const context::Context& ctx, std::string_view bucket,
                                  std::string_view object, std::string_view uploadID, int partNumber,
                                  http::Header headers) {
  requestMetadata m;
  m.bucketName = std::string(bucket);
  m.objectName = std::string(object);
  m.queryValues["partNumber"] = {std::to_string(partNumber)};
  m.queryValues["uploadId"] = {std::string(uploadID)};
  m.customHeader = std::move(headers);
  Result<http::Response> resp = c.executeMethod(ctx, "PUT", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, bucket, object);
  Result<copyObjectResult> r = decodeCopyAnswer(*resp);
  if (!r.ok()) return r.error();
  // The ETag is needed later to list the part when the upload is completed, so an answer without
  // one fails now. Only the check uses the trimmed form; the part keeps the ETag as the server
  // sent it.
  if (trimEtag(r->ETag).empty()) return errPartWithoutETag(partNumber);
  return CompletePart{partNumber, r->ETag};
}

}  // namespace

// ---- Records ----

SourceInfo::SourceInfo(std::string bucket, std::string object, std::shared_ptr<const encrypt::ServerSide> decryptSSEC)
    : bucket_(std::move(bucket)), object_(std::move(object)), encryption_(std::move(decryptSSEC)) {
  // The source header is set once, here, so each request that clones Headers names this object.
  // The members are read, not the parameters, because those have been moved from.
  Headers.Set(kCopySource, copySource(bucket_, object_));
}

// Both ends are inclusive, so SetRange(0, 0) selects one byte. A refused pair leaves the earlier
// range in place. The object's size is not known here, so ComposeObjectWithProgress checks the end
// against it.
Error SourceInfo::SetRange(int64_t start, int64_t end) {
  if (start < 0 || end < start) return ErrInvalidArgument("start must be non-negative, and start must be at most end.");
  start_ = start;
  end_ = end;
  return Error();
}

// The condition travels as a header of the source. Setting it here also keeps a compose from
// filling in the ETag it found itself.
Error SourceInfo::SetMatchETagCond(std::string_view etag) {
  if (etag.empty()) return ErrInvalidArgument("ETag cannot be empty.");
  Headers.Set(kCopySourceIfMatch, std::string(etag));
  return Error();
}

Error SourceInfo::SetMatchETagExceptCond(std::string_view etag) {
  if (etag.empty()) return ErrInvalidArgument("ETag cannot be empty.");
  Headers.Set("X-Amz-Copy-Source-If-None-Match", std::string(etag));
  return Error();
}

Error SourceInfo::SetModifiedSinceCond(Time modTime) {
  if (modTime == zeroTime) return ErrInvalidArgument("Input time cannot be 0.");
  Headers.Set("X-Amz-Copy-Source-If-Modified-Since", formatHTTPDate(modTime));
  return Error();
}

Error SourceInfo::SetUnmodifiedSinceCond(Time modTime) {
  if (modTime == zeroTime) return ErrInvalidArgument("Input time cannot be 0.");
  Headers.Set("X-Amz-Copy-Source-If-Unmodified-Since", formatHTTPDate(modTime));
  return Error();
}

// Asks the server for the size, ETag and user metadata of the source, using the source's key when
// it is encrypted. A failure comes back as an invalid argument whose message names the object and
// holds the original error text.
Result<SourceInfo::props> SourceInfo::getProps(Client& c) const {
  StatObjectOptions opts;
  opts.ServerSideEncryption = encrypt::SSE(encryption_);
  Result<ObjectInfo> info = c.statObject(context::Background(), bucket_, object_, opts);
  if (!info.ok()) {
    return ErrInvalidArgument(fmt::format("Could not stat object - {}/{}: {}", bucket_, object_, info.error().Message()));
  }
  props p;
  p.size = info->Size;
  p.etag = info->ETag;
  for (const auto& [name, values] : info->Metadata) {
    // Header names are matched without regard to case, and the first value is taken when a name
    // has several.
    if (startsWithFold(name, "x-amz-meta-") && !values.empty()) p.userMeta.emplace(name, values.front());
  }
  return p;
}

DestinationInfo::DestinationInfo(std::string bucket, std::string object,
                                 std::shared_ptr<const encrypt::ServerSide> encryptSSEC,
                                 std::map<std::string, std::string> userMeta)
    : bucket_(std::move(bucket)),
      object_(std::move(object)),
      encryption_(std::move(encryptSSEC)),
      userMetadata_(std::move(userMeta)) {}

// Turns the caller's metadata into request headers. A plain key such as "color" becomes
// "x-amz-meta-color", while names that one of the three checks recognizes are sent as they are.
// Without metadata the map stays empty, directive included, so the copy request does not ask for a
// replacement.
std::map<std::string, std::string> DestinationInfo::getUserMetaHeadersMap(bool withCopyDirectiveHeader) const {
  std::map<std::string, std::string> out;
  if (userMetadata_.empty()) return out;
  if (withCopyDirectiveHeader) out["x-amz-metadata-directive"] = "REPLACE";
  for (const auto& [k, v] : userMetadata_) {
    if (isAmzHeader(k) || isStandardHeader(k) || isStorageClassHeader(k)) {
      out[k] = v;
    } else {
      out["x-amz-meta-" + k] = v;
    }
  }
  return out;
}

Error copyObjectResult::UnmarshalXML(const pugi::xml_node& root) {
  ETag = xmlField(root, "ETag");
  return xmlTime(root, "LastModified", LastModified);
}

// Rounds up without floating point. If the limit were 4, a size of 8 would give (8 + 3) / 4 = 2
// and a size of 9 would give (9 + 3) / 4 = 3. An empty object needs no part.
int64_t partsRequired(int64_t size) {
  if (size <= 0) return 0;
  return (size + maxPartCopySize - 1) / maxPartCopySize;
}

// Splits `size` bytes into ranges whose lengths differ by at most one, returned as parallel lists
// of inclusive starts and ends. With size 10 and three parts, q is 3 and r is 1, so the lengths
// are 4, 3 and 3 and the ranges 0-3, 4-6 and 7-9. `size` must be the length of the selected
// segment, not of the whole object, because only the start is taken from `src`.
std::pair<std::vector<int64_t>, std::vector<int64_t>> calculateEvenSplits(int64_t size, const SourceInfo& src) {
  std::pair<std::vector<int64_t>, std::vector<int64_t>> out;
  if (size <= 0) return out;
  int64_t k = partsRequired(size), q = size / k, r = size % k;
  // A start of -1 stands for a source without a range; otherwise the offsets begin at the range's
  // start, as they refer to the source object.
  int64_t start = src.start() == -1 ? 0 : src.start();
  for (int64_t j = 0; j < k; j++) {
    int64_t len = j < r ? q + 1 : q;
    out.first.push_back(start);
    out.second.push_back(start + len - 1);
    start += len;
  }
  return out;
}

// ---- Operations ----

Error Client::CopyObject(const DestinationInfo& dst, const SourceInfo& src) {
  return CopyObjectWithProgress(dst, src, nullptr);
}

Error Client::CopyObjectWithProgress(const DestinationInfo& dst, const SourceInfo& src,
                                     std::shared_ptr<io::Reader> progress) {
  // Works on a clone, so encryption and metadata headers do not end up in the caller's source
  // record.
  http::Header headers = cloneHeader(src.Headers);
  int64_t size = 0;
  // The size serves only to move the progress reader, so the extra stat request is skipped when
  // there is none.
  if (progress != nullptr) {
    Result<SourceInfo::props> p = src.getProps(*this);
    if (!p.ok()) return p.error();
    size = p->size;
  }
  if (src.encryption() != nullptr) encrypt::SSECopy(src.encryption())->Marshal(headers);
  if (dst.encryption() != nullptr) dst.encryption()->Marshal(headers);
  for (const auto& [k, v] : dst.getUserMetaHeadersMap(true)) headers.Set(k, v);
  requestMetadata m;
  m.bucketName = dst.bucket();
  m.objectName = dst.object();
  m.customHeader = std::move(headers);
  Result<http::Response> resp = executeMethod(context::Background(), "PUT", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, dst.bucket(), dst.object());
  // Status 200 does not settle the matter, as the body may still hold an error document. Progress
  // moves only after this check, and then in one go.
  if (Error e = checkCopyAnswer(*resp)) return e;
  advanceProgress(progress.get(), size);
  return Error();
}

Result<ObjectInfo> Client::copyObjectDo(const context::Context& ctx, std::string_view srcBucket,
                                        std::string_view srcObject, std::string_view destBucket,
                                        std::string_view destObject, const std::map<std::string, std::string>& metadata) {
  http::Header headers;
  for (const auto& [k, v] : metadata) headers.Set(k, v);
  // Set after the metadata, so an entry of the same name there can't replace the source.
  headers.Set(kCopySource, copySource(srcBucket, srcObject));
  requestMetadata m;
  m.bucketName = std::string(destBucket);
  m.objectName = std::string(destObject);
  m.customHeader = std::move(headers);
  Result<http::Response> resp = executeMethod(ctx, "PUT", std::move(m));
  if (!resp.ok()) return resp.error();
  releaseOnExit release{*resp};
  if (resp->status_code != 200) return httpRespToErrorResponse(&*resp, srcBucket, srcObject);
  Result<copyObjectResult> r = decodeCopyAnswer(*resp);
  if (!r.ok()) return r.error();
  ObjectInfo info;
  info.Key = std::string(destObject);
  // A view into the record held by `r`; the surrounding quotes are cut from the view, and the
  // remainder is copied into the result.
  std::string_view etag = r->ETag;
  while (!etag.empty() && etag.front() == '"') etag.remove_prefix(1);
  while (!etag.empty() && etag.back() == '"') etag.remove_suffix(1);
  info.ETag = std::string(etag);
  info.LastModified = r->LastModified;
  return info;
}

Result<CompletePart> Client::copyObjectPartDo(const context::Context& ctx, std::string_view srcBucket,
                                              std::string_view srcObject, std::string_view destBucket,
                                              std::string_view destObject, std::string_view uploadID, int partID,
                                              int64_t startOffset, int64_t length,
                                              const std::map<std::string, std::string>& metadata) {
  http::Header headers;
  headers.Set(kCopySource, copySource(srcBucket, srcObject));
  if (startOffset < 0) return ErrInvalidArgument("startOffset must be non-negative");
  // The range header has an inclusive end: offset 100 with length 50 gives bytes=100-149. A
  // negative length sends no range, which copies the whole source.
  if (length >= 0) headers.Set(kCopySourceRange, fmt::format("bytes={}-{}", startOffset, startOffset + length - 1));
  for (const auto& [k, v] : metadata) headers.Set(k, v);
  return sendPartCopy(*this, ctx, destBucket, destObject, uploadID, partID, std::move(headers));
}

Result<CompletePart> Client::uploadPartCopy(const context::Context& ctx, std::string_view bucket,
                                            std::string_view object, std::string_view uploadID, int partNumber,
                                            const http::Header& headers) {
  return sendPartCopy(*this, ctx, bucket, object, uploadID, partNumber, headers);
}

Error Client::ComposeObject(const DestinationInfo& dst, const std::vector<SourceInfo>& srcs) {
  return ComposeObjectWithProgress(dst, srcs, nullptr);
}

// Joins the sources, in order, into one object. All sources are examined and checked before
// anything is started on the server; then either a single plain copy does the job or a multipart
// upload is opened, filled with part copies and completed.
Error Client::ComposeObjectWithProgress(const DestinationInfo& dst, const std::vector<SourceInfo>& callerSrcs,
                                        std::shared_ptr<io::Reader> progress) {
  if (callerSrcs.empty() || static_cast<int64_t>(callerSrcs.size()) > maxSourcesCount) {
    return ErrInvalidArgument("There must be as least one and up to 10000 source objects.");
  }
  // Our own copies: the conditions and ranges set below stay out of the
  // caller's records.
  std::vector<SourceInfo> srcs = callerSrcs;
  const context::Context ctx = context::Background();
  std::vector<int64_t> srcSizes(srcs.size());
  std::vector<SourceInfo::props> props(srcs.size());
  int64_t totalSize = 0, totalParts = 0;
  for (size_t i = 0; i < srcs.size(); i++) {
    const SourceInfo& src = srcs[i];
    Result<SourceInfo::props> p = src.getProps(*this);
    if (!p.ok()) return p.error();
    props[i] = std::move(*p);
    // Checked only when several sources are joined. The key entry in the metadata marks content
    // encrypted by the client, and a lone source is let through.
    if (srcs.size() > 1) {
      for (const auto& [name, value] : props[i].userMeta) {
        if (equalFold(name, "x-amz-meta-x-amz-key") && !value.empty()) {
          return ErrInvalidArgument(
              fmt::format("Client side encryption is used in source object {}/{}", src.bucket(), src.object()));
        }
      }
    }
    int64_t size = props[i].size;
    if (size < 0) {
      return ErrInvalidArgument(fmt::format("SourceInfo {} has no known size", i));
    }
    // The end is inclusive, so for an object of 10 bytes the last valid end is 9. From here on
    // `size` is the length of the segment, and the checks below apply to that.
    if (src.start() != -1) {
      if (src.end() >= size) {
        return ErrInvalidArgument(fmt::format("SourceInfo {} has invalid segment-to-copy [{}, {}] (size is {})", i,
                                              src.start(), src.end(), size));
      }
      size = src.end() - src.start() + 1;
    }
    // Only the last source may fall below the minimum.
    if (size < minComposeSourceSize && i + 1 < srcs.size()) {
      return ErrInvalidArgument(fmt::format("SourceInfo {} is too small ({}) and it is not the last part", i, size));
    }
    totalSize += size;
    if (totalSize > maxComposeObjectSize) {
      return ErrInvalidArgument(fmt::format("Cannot compose an object of size {} (> 5TiB)", totalSize));
    }
    srcSizes[i] = size;
    totalParts += partsRequired(size);
    if (totalParts > maxComposeParts) {
      return ErrInvalidArgument(fmt::format("Your proposed compose object requires more than {} parts", maxComposeParts));
    }
  }

  // A plain copy sends no range, so a source with one takes the multipart path even if it fits a
  // single part. A total of zero has to be copied this way, because the split would yield no parts
  // to complete an upload with.
  if ((totalParts == 1 && srcs[0].start() == -1 && totalSize <= maxSingleCopySize) || totalSize == 0) {
    return CopyObjectWithProgress(dst, srcs[0], progress);
  }

  // Ties each source to the ETag seen during the checks, so that the server refuses a part if the
  // object has changed since. Otherwise one result could mix two versions. A condition set by the
  // caller is kept.
  for (size_t i = 0; i < srcs.size(); i++) {
    if (!srcs[i].Headers.Has(kCopySourceIfMatch) && !props[i].etag.empty()) {
      srcs[i].Headers.Set(kCopySourceIfMatch, props[i].etag);
    }
  }
  PutObjectOptions uploadOpts;
  // No copy directive here, since this request opens an upload and copies nothing itself. If the
  // destination has no metadata, a lone source hands down its own; with several sources nothing is
  // inherited.
  uploadOpts.UserMetadata = dst.getUserMetaHeadersMap(false);
  if (uploadOpts.UserMetadata.empty() && srcs.size() == 1) uploadOpts.UserMetadata = props[0].userMeta;
  uploadOpts.ServerSideEncryption = dst.encryption();
  Result<std::string> uploadID = newUploadID(ctx, dst.bucket(), dst.object(), uploadOpts);
  if (!uploadID.ok()) return uploadID.error();
  // From here on a failure leaves an open upload: it is aborted on a fresh
  // context, and the failure itself is what the caller gets.
  auto abandon = [&](Error err) {
    IgnoreError(abortMultipartUpload(cleanupContext(ctx), dst.bucket(), dst.object(), *uploadID),
                "the compose's own failure is what the caller needs; the abort is best effort");
    return err;
  };

  s3::completeMultipartUpload complete;
  // Part numbers start at 1 and run on across sources: if the first source takes two parts, the
  // second begins with number 3. This keeps the parts in the order in which the object is put
  // together.
  int partIndex = 1;
  for (size_t i = 0; i < srcs.size(); i++) {
    http::Header h = cloneHeader(srcs[i].Headers);
    // Both keys go with every part: the source's key for reading it and the destination's for
    // writing. They are added to a clone made once per source, in which only the range changes
    // between parts.
    if (srcs[i].encryption() != nullptr) encrypt::SSECopy(srcs[i].encryption())->Marshal(h);
    if (dst.encryption() != nullptr) dst.encryption()->Marshal(h);
    auto [starts, ends] = calculateEvenSplits(srcSizes[i], srcs[i]);
    for (size_t j = 0; j < starts.size(); j++) {
      h.Set(kCopySourceRange, fmt::format("bytes={}-{}", starts[j], ends[j]));
      Result<CompletePart> part = uploadPartCopy(ctx, dst.bucket(), dst.object(), *uploadID, partIndex, h);
      if (!part.ok()) return abandon(part.error());
      complete.Parts.push_back(std::move(*part));
      // Progress advances part by part with the inclusive length of the range, and only after the
      // part has been accepted.
      advanceProgress(progress.get(), ends[j] - starts[j] + 1);
      partIndex++;
    }
  }
  Result<completeMultipartUploadResult> done =
      completeMultipartUpload(ctx, dst.bucket(), dst.object(), *uploadID, complete);
  // A failed completion also abandons the upload, just as a failed part does, and its error is
  // returned.
  if (!done.ok()) return abandon(done.error());
  return Error();
}

}  // namespace dorvu::s3
