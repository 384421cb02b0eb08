#include "s3client/core.h"

#include <strings.h>

#include "s3client/multipart_internal.h"

namespace dorvu::s3 {

namespace {

bool equalFold(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

Result<Core> NewCore(std::string_view endpoint, std::string_view accessKeyID, std::string_view secretAccessKey,
                     bool secure) {
  Result<std::shared_ptr<Client>> c = NewV4(endpoint, accessKeyID, secretAccessKey, secure);
  if (!c.ok()) return c.error();
  return Core(std::move(*c));
}

PutObjectOptions putObjectOptionsFromMetadata(const std::map<std::string, std::string>& metadata,
                                              std::shared_ptr<const encrypt::ServerSide> sse) {
  PutObjectOptions opts;
  for (const auto& [name, value] : metadata) {
    if (equalFold(name, "content-encoding")) {
      opts.ContentEncoding = value;
    } else if (equalFold(name, "content-disposition")) {
      opts.ContentDisposition = value;
    } else if (equalFold(name, "content-language")) {
      opts.ContentLanguage = value;
    } else if (equalFold(name, "content-type")) {
      opts.ContentType = value;
    } else if (equalFold(name, "cache-control")) {
      opts.CacheControl = value;
    } else if (equalFold(name, "x-amz-website-redirect-location")) {
      opts.WebsiteRedirectLocation = value;
    } else {
      opts.UserMetadata[name] = value;
    }
  }
  opts.ServerSideEncryption = std::move(sse);
  return opts;
}

Result<ListBucketResult> Core::ListObjects(std::string_view bucket, std::string_view prefix, std::string_view marker,
                                           std::string_view delimiter, int64_t maxKeys) const {
  return client_->listObjectsQuery(bucket, prefix, marker, delimiter, maxKeys);
}

Result<ListBucketV2Result> Core::ListObjectsV2(std::string_view bucketName, std::string_view objectPrefix,
                                               std::string_view continuationToken, bool fetchOwner,
                                               std::string_view delimiter, int64_t maxkeys,
                                               std::string_view startAfter) const {
  return client_->listObjectsV2Query(bucketName, objectPrefix, continuationToken, fetchOwner, delimiter, maxkeys,
                                     startAfter);
}

Result<ObjectInfo> Core::CopyObject(std::string_view sourceBucket, std::string_view sourceObject,
                                    std::string_view destBucket, std::string_view destObject,
                                    const std::map<std::string, std::string>& metadata) const {
  return client_->copyObjectDo(context::Background(), sourceBucket, sourceObject, destBucket, destObject, metadata);
}

Result<CompletePart> Core::CopyObjectPart(std::string_view srcBucket, std::string_view srcObject,
                                          std::string_view destBucket, std::string_view destObject,
                                          std::string_view uploadID, int partID, int64_t startOffset,
                                          int64_t length, const std::map<std::string, std::string>& metadata) const {
  return client_->copyObjectPartDo(context::Background(), srcBucket, srcObject, destBucket, destObject, uploadID,
                                   partID, startOffset, length, metadata);
}

Result<ObjectInfo> Core::PutObject(std::string_view bucket, std::string_view object, std::shared_ptr<io::Reader> data,
                                   int64_t size, std::string_view md5Base64, std::string_view sha256Hex,
                                   const std::map<std::string, std::string>& metadata,
                                   std::shared_ptr<const encrypt::ServerSide> sse) const {
  PutObjectOptions opts = putObjectOptionsFromMetadata(metadata, std::move(sse));
  return client_->putObjectDo(context::Background(), bucket, object, std::move(data), md5Base64, sha256Hex, size,
                              opts);
}

Result<std::string> Core::NewMultipartUpload(std::string_view bucket, std::string_view object,
                                             const PutObjectOptions& opts) const {
  return NewMultipartUploadWithContext(context::Background(), bucket, object, opts);
}

Result<std::string> Core::NewMultipartUploadWithContext(const context::Context& ctx, std::string_view bucket,
                                                        std::string_view object, const PutObjectOptions& opts) const {
  Result<initiateMultipartUploadResult> r = client_->initiateMultipartUpload(ctx, bucket, object, opts);
  if (!r.ok()) return r.error();
  return requireUploadID(std::move(r->UploadID));
}

Result<ObjectPart> Core::PutObjectPart(std::string_view bucket, std::string_view object, std::string_view uploadID,
                                       int partID, std::shared_ptr<io::Reader> data, int64_t size,
                                       std::string_view md5Base64, std::string_view sha256Hex,
                                       std::shared_ptr<const encrypt::ServerSide> sse) const {
  return PutObjectPartWithContext(context::Background(), bucket, object, uploadID, partID, std::move(data), size,
                                  md5Base64, sha256Hex, std::move(sse));
}

Result<ObjectPart> Core::PutObjectPartWithContext(const context::Context& ctx, std::string_view bucket,
                                                  std::string_view object, std::string_view uploadID, int partID,
                                                  std::shared_ptr<io::Reader> data, int64_t size,
                                                  std::string_view md5Base64, std::string_view sha256Hex,
                                                  std::shared_ptr<const encrypt::ServerSide> sse) const {
  return client_->uploadPart(ctx, bucket, object, uploadID, std::move(data), partID, md5Base64, sha256Hex, size, sse);
}

Result<std::string> Core::CompleteMultipartUpload(std::string_view bucket, std::string_view object,
                                                  std::string_view uploadID,
                                                  const std::vector<CompletePart>& parts) const {
  return CompleteMultipartUploadWithContext(context::Background(), bucket, object, uploadID, parts);
}

Result<std::string> Core::CompleteMultipartUploadWithContext(const context::Context& ctx, std::string_view bucket,
                                                             std::string_view object, std::string_view uploadID,
                                                             const std::vector<CompletePart>& parts) const {
  Result<completeMultipartUploadResult> r =
      client_->completeMultipartUpload(ctx, bucket, object, uploadID, completeMultipartUpload{parts});
  if (!r.ok()) return r.error();
  return std::move(r->ETag);
}

Error Core::AbortMultipartUpload(std::string_view bucket, std::string_view object, std::string_view uploadID) const {
  return AbortMultipartUploadWithContext(context::Background(), bucket, object, uploadID);
}

Error Core::AbortMultipartUploadWithContext(const context::Context& ctx, std::string_view bucket,
                                            std::string_view object, std::string_view uploadID) const {
  return client_->abortMultipartUpload(ctx, bucket, object, uploadID);
}

Result<ListMultipartUploadsResult> Core::ListMultipartUploads(std::string_view bucket, std::string_view prefix,
                                                              std::string_view keyMarker,
                                                              std::string_view uploadIDMarker,
                                                              std::string_view delimiter, int64_t maxUploads) const {
  // The query takes the markers before the prefix.
  return client_->listMultipartUploadsQuery(bucket, keyMarker, uploadIDMarker, prefix, delimiter, maxUploads);
}

Result<ListObjectPartsResult> Core::ListObjectParts(std::string_view bucket, std::string_view object,
                                                    std::string_view uploadID, int partNumberMarker,
                                                    int maxParts) const {
  return client_->listObjectPartsQuery(bucket, object, uploadID, partNumberMarker, maxParts);
}

Result<std::string> Core::GetBucketPolicy(std::string_view bucket) const { return client_->getBucketPolicy(bucket); }

Error Core::PutBucketPolicy(std::string_view bucket, std::string_view bucketPolicy) const {
  return client_->putBucketPolicy(bucket, bucketPolicy);
}

Result<std::pair<std::shared_ptr<io::ReadCloser>, ObjectInfo>> Core::GetObject(std::string_view bucketName,
                                                                               std::string_view objectName,
                                                                               const GetObjectOptions& opts) const {
  Result<objectBody> r = client_->getObject(context::Background(), bucketName, objectName, opts);
  if (!r.ok()) return r.error();
  return std::make_pair(std::move(r->body), std::move(r->info));
}

Result<ObjectInfo> Core::StatObject(std::string_view bucketName, std::string_view objectName,
                                    const StatObjectOptions& opts) const {
  return client_->statObject(context::Background(), bucketName, objectName, opts);
}

}  // namespace dorvu::s3
