// Core: the low-level face of the S3 client, the one a data source's
// configuration hands out. It offers every operation and setting of Client
// under the same name and arguments, and adds calls that map one call to one
// S3 request: a single listing page, a single PUT with digests the caller
// computed, each step of a multipart upload, a single server-side copy, the
// raw object stream. Where a low-level call has the name of a Client
// operation (ListObjects, ListObjectsV2, CopyObject, PutObject, GetObject,
// StatObject, GetBucketPolicy), the low-level form is the one offered here;
// the Client form stays reachable through client().
//
// The calls without a context run on the background context (no deadline,
// never cancelled, no request metadata, so no metadata headers); the
// ...WithContext forms run on the caller's context.
//
// A Core is a handle: copies share one Client (its settings, location cache
// and connections), and it is as thread-safe as the Client.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/api.h"
#include "s3client/notification_listener.h"

namespace dorvu::s3 {

class Core {
 public:
  explicit Core(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // The wrapped client, shared by every copy of this Core.
  Client& client() const { return *client_; }
  const std::shared_ptr<Client>& sharedClient() const { return client_; }

  // ---- Low-level calls, one request each (background context) ----

  // One page of a version 1 listing.
  Result<ListBucketResult> ListObjects(std::string_view bucket, std::string_view prefix, std::string_view marker,
                                       std::string_view delimiter, int64_t maxKeys) const;
  // One page of a version 2 listing.
  Result<ListBucketV2Result> ListObjectsV2(std::string_view bucketName, std::string_view objectPrefix,
                                           std::string_view continuationToken, bool fetchOwner,
                                           std::string_view delimiter, int64_t maxkeys,
                                           std::string_view startAfter) const;
  // One server-side copy request; `metadata` goes out as request headers.
  Result<ObjectInfo> CopyObject(std::string_view sourceBucket, std::string_view sourceObject,
                                std::string_view destBucket, std::string_view destObject,
                                const std::map<std::string, std::string>& metadata) const;
  // One upload-part-copy request of `length` bytes (negative: the whole
  // source) from `startOffset`.
  Result<CompletePart> CopyObjectPart(std::string_view srcBucket, std::string_view srcObject,
                                      std::string_view destBucket, std::string_view destObject,
                                      std::string_view uploadID, int partID, int64_t startOffset, int64_t length,
                                      const std::map<std::string, std::string>& metadata) const;
  // One PUT of `size` bytes with the caller's digests (empty: none). The
  // standard content headers among `metadata` become the upload's options
  // (putObjectOptionsFromMetadata); every other entry is user metadata.
  Result<ObjectInfo> PutObject(std::string_view bucket, std::string_view object, std::shared_ptr<io::Reader> data,
                               int64_t size, std::string_view md5Base64, std::string_view sha256Hex,
                               const std::map<std::string, std::string>& metadata,
                               std::shared_ptr<const encrypt::ServerSide> sse) const;

  // The steps of a multipart upload. An upload started here stays open on
  // the server until the caller completes or aborts it.
  Result<std::string> NewMultipartUpload(std::string_view bucket, std::string_view object,
                                         const PutObjectOptions& opts) const;
  Result<ObjectPart> PutObjectPart(std::string_view bucket, std::string_view object, std::string_view uploadID,
                                   int partID, std::shared_ptr<io::Reader> data, int64_t size,
                                   std::string_view md5Base64, std::string_view sha256Hex,
                                   std::shared_ptr<const encrypt::ServerSide> sse) const;
  // The parts are sent in the order given (not sorted); the answer's ETag.
  Result<std::string> CompleteMultipartUpload(std::string_view bucket, std::string_view object,
                                              std::string_view uploadID, const std::vector<CompletePart>& parts) const;
  Error AbortMultipartUpload(std::string_view bucket, std::string_view object, std::string_view uploadID) const;
  Result<ListMultipartUploadsResult> ListMultipartUploads(std::string_view bucket, std::string_view prefix,
                                                          std::string_view keyMarker,
                                                          std::string_view uploadIDMarker,
                                                          std::string_view delimiter, int64_t maxUploads) const;
  Result<ListObjectPartsResult> ListObjectParts(std::string_view bucket, std::string_view object,
                                                std::string_view uploadID, int partNumberMarker,
                                                int maxParts) const;

  // The policy text as stored; no bucket-name check, and a bucket without a
  // policy is the NoSuchBucketPolicy error (not an empty text).
  Result<std::string> GetBucketPolicy(std::string_view bucket) const;
  // Sends the text as the policy, also an empty one (never a removal).
  Error PutBucketPolicy(std::string_view bucket, std::string_view bucketPolicy) const;

  // One GET: the response stream itself (the caller reads and closes it) and
  // the object's description.
  Result<std::pair<std::shared_ptr<io::ReadCloser>, ObjectInfo>> GetObject(std::string_view bucketName,
                                                                           std::string_view objectName,
                                                                           const GetObjectOptions& opts) const;
  // One HEAD.
  Result<ObjectInfo> StatObject(std::string_view bucketName, std::string_view objectName,
                                const StatObjectOptions& opts) const;

  // ---- The same requests on the caller's context ----
  Result<ListBucketResult> ListObjectsWithContext(const context::Context& ctx, std::string_view bucket,
                                                  std::string_view prefix, std::string_view marker,
                                                  std::string_view delimiter, int64_t maxKeys) const {
    return client_->ListObjectsWithContext(ctx, bucket, prefix, marker, delimiter, maxKeys);
  }
  Result<std::string> NewMultipartUploadWithContext(const context::Context& ctx, std::string_view bucket,
                                                    std::string_view object, const PutObjectOptions& opts) const;
  Result<ObjectPart> PutObjectPartWithContext(const context::Context& ctx, std::string_view bucket,
                                              std::string_view object, std::string_view uploadID, int partID,
                                              std::shared_ptr<io::Reader> data, int64_t size,
                                              std::string_view md5Base64, std::string_view sha256Hex,
                                              std::shared_ptr<const encrypt::ServerSide> sse) const;
  Result<std::string> CompleteMultipartUploadWithContext(const context::Context& ctx, std::string_view bucket,
                                                         std::string_view object, std::string_view uploadID,
                                                         const std::vector<CompletePart>& parts) const;
  Error AbortMultipartUploadWithContext(const context::Context& ctx, std::string_view bucket,
                                        std::string_view object, std::string_view uploadID) const;
  Result<ListMultipartUploadsResult> ListMultipartUploadsWithContext(const context::Context& ctx,
                                                                     std::string_view bucket,
                                                                     std::string_view prefix,
                                                                     std::string_view keyMarker,
                                                                     std::string_view uploadIDMarker,
                                                                     std::string_view delimiter,
                                                                     int64_t maxUploads) const {
    return client_->ListMultipartUploadsWithContext(ctx, bucket, prefix, keyMarker, uploadIDMarker, delimiter,
                                                    maxUploads);
  }
  Result<ListObjectPartsResult> ListObjectPartsWithContext(const context::Context& ctx, std::string_view bucketName,
                                                           std::string_view objectName, std::string_view uploadID,
                                                           int partNumberMarker, int maxParts) const {
    return client_->ListObjectPartsWithContext(ctx, bucketName, objectName, uploadID, partNumberMarker, maxParts);
  }

  // ---- Settings of the client, unchanged ----
  void SetAppInfo(std::string appName, std::string appVersion) const {
    client_->SetAppInfo(std::move(appName), std::move(appVersion));
  }
  Error SetCustomTransport(const TransportOptions& options) const { return client_->SetCustomTransport(options); }
  void SetCustomTransport(std::shared_ptr<RoundTripper> transport) const {
    client_->SetCustomTransport(std::move(transport));
  }
  void TraceOn(std::ostream* output = nullptr) const { client_->TraceOn(output); }
  void TraceOff() const { client_->TraceOff(); }
  void SetS3TransferAccelerate(std::string accelerateEndpoint) const {
    client_->SetS3TransferAccelerate(std::move(accelerateEndpoint));
  }
  http::URL EndpointURL() const { return client_->EndpointURL(); }
  std::string Region() const { return client_->Region(); }

  // ---- Operations of the client, unchanged ----
  Result<std::string> GetBucketLocation(std::string_view bucketName) const {
    return client_->GetBucketLocation(bucketName);
  }
  Result<bool> BucketExists(std::string_view bucketName) const { return client_->BucketExists(bucketName); }
  Result<ObjectInfo> GetObjectACL(std::string_view bucketName, std::string_view objectName) const {
    return client_->GetObjectACL(bucketName, objectName);
  }
  Result<std::shared_ptr<Object>> GetObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                                       std::string_view objectName,
                                                       const GetObjectOptions& opts) const {
    return client_->GetObjectWithContext(ctx, bucketName, objectName, opts);
  }
  Error FGetObject(std::string_view bucketName, std::string_view objectName, const std::string& filePath,
                   const GetObjectOptions& opts) const {
    return client_->FGetObject(bucketName, objectName, filePath, opts);
  }
  Error FGetObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                              std::string_view objectName, const std::string& filePath,
                              const GetObjectOptions& opts) const {
    return client_->FGetObjectWithContext(ctx, bucketName, objectName, filePath, opts);
  }
  Result<int64_t> PutObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                       std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                       int64_t objectSize, const PutObjectOptions& opts) const {
    return client_->PutObjectWithContext(ctx, bucketName, objectName, std::move(reader), objectSize, opts);
  }
  Result<int64_t> FPutObject(std::string_view bucketName, std::string_view objectName, const std::string& filePath,
                             const PutObjectOptions& opts) const {
    return client_->FPutObject(bucketName, objectName, filePath, opts);
  }
  Result<int64_t> FPutObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                        std::string_view objectName, const std::string& filePath,
                                        const PutObjectOptions& opts) const {
    return client_->FPutObjectWithContext(ctx, bucketName, objectName, filePath, opts);
  }

  Error MakeBucket(std::string_view bucketName, std::string_view location) const {
    return client_->MakeBucket(bucketName, location);
  }
  Error SetBucketPolicy(std::string_view bucketName, std::string_view policy) const {
    return client_->SetBucketPolicy(bucketName, policy);
  }
  Error SetBucketLifecycle(std::string_view bucketName, std::string_view lifecycle) const {
    return client_->SetBucketLifecycle(bucketName, lifecycle);
  }
  Result<std::string> GetBucketLifecycle(std::string_view bucketName) const {
    return client_->GetBucketLifecycle(bucketName);
  }
  Result<BucketNotification> GetBucketNotification(std::string_view bucketName) const {
    return client_->GetBucketNotification(bucketName);
  }
  Error SetBucketNotification(std::string_view bucketName, const BucketNotification& config) const {
    return client_->SetBucketNotification(bucketName, config);
  }
  Error RemoveAllBucketNotification(std::string_view bucketName) const {
    return client_->RemoveAllBucketNotification(bucketName);
  }
  std::unique_ptr<NotificationListener> ListenBucketNotification(std::string_view bucketName,
                                                                 std::string_view prefix, std::string_view suffix,
                                                                 std::vector<std::string> events) const {
    return client_->ListenBucketNotification(bucketName, prefix, suffix, std::move(events));
  }
  std::unique_ptr<NotificationListener> ListenBucketNotificationWithContext(const context::Context& ctx,
                                                                            std::string_view bucketName,
                                                                            std::string_view prefix,
                                                                            std::string_view suffix,
                                                                            std::vector<std::string> events) const {
    return client_->ListenBucketNotificationWithContext(ctx, bucketName, prefix, suffix, std::move(events));
  }
  Result<std::unique_ptr<SelectResults>> SelectObjectContent(const context::Context& ctx,
                                                             std::string_view bucketName,
                                                             std::string_view objectName,
                                                             const SelectObjectOptions& opts) const {
    return client_->SelectObjectContent(ctx, bucketName, objectName, opts);
  }

  Error CopyObjectWithProgress(const DestinationInfo& dst, const SourceInfo& src,
                               std::shared_ptr<io::Reader> progress) const {
    return client_->CopyObjectWithProgress(dst, src, std::move(progress));
  }
  Error ComposeObject(const DestinationInfo& dst, const std::vector<SourceInfo>& srcs) const {
    return client_->ComposeObject(dst, srcs);
  }
  Error ComposeObjectWithProgress(const DestinationInfo& dst, const std::vector<SourceInfo>& srcs,
                                  std::shared_ptr<io::Reader> progress) const {
    return client_->ComposeObjectWithProgress(dst, srcs, std::move(progress));
  }

  Result<std::vector<BucketInfo>> ListBuckets() const { return client_->ListBuckets(); }
  Stream<ObjectMultipartInfo> ListIncompleteUploads(std::string_view bucketName, std::string_view objectPrefix,
                                                    bool recursive, std::stop_token doneCh = {}) const {
    return client_->ListIncompleteUploads(bucketName, objectPrefix, recursive, std::move(doneCh));
  }

  Error RemoveBucket(std::string_view bucketName) const { return client_->RemoveBucket(bucketName); }
  Error RemoveObject(std::string_view bucketName, std::string_view objectName) const {
    return client_->RemoveObject(bucketName, objectName);
  }
  Error RemoveObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                std::string_view objectName) const {
    return client_->RemoveObjectWithContext(ctx, bucketName, objectName);
  }
  Stream<RemoveObjectError> RemoveObjects(std::string_view bucketName,
                                          std::shared_ptr<Channel<std::string>> objectsCh) const {
    return client_->RemoveObjects(bucketName, std::move(objectsCh));
  }
  Stream<RemoveObjectError> RemoveObjectsWithContext(const context::Context& ctx, std::string_view bucketName,
                                                     std::shared_ptr<Channel<std::string>> objectsCh) const {
    return client_->RemoveObjectsWithContext(ctx, bucketName, std::move(objectsCh));
  }
  Error RemoveIncompleteUpload(std::string_view bucketName, std::string_view objectName) const {
    return client_->RemoveIncompleteUpload(bucketName, objectName);
  }

  Result<http::URL> PresignedGetObject(std::string_view bucketName, std::string_view objectName,
                                       std::chrono::nanoseconds expires, const http::Values& reqParams) const {
    return client_->PresignedGetObject(bucketName, objectName, expires, reqParams);
  }
  Result<http::URL> PresignedHeadObject(std::string_view bucketName, std::string_view objectName,
                                        std::chrono::nanoseconds expires, const http::Values& reqParams) const {
    return client_->PresignedHeadObject(bucketName, objectName, expires, reqParams);
  }
  Result<http::URL> PresignedPutObject(std::string_view bucketName, std::string_view objectName,
                                       std::chrono::nanoseconds expires) const {
    return client_->PresignedPutObject(bucketName, objectName, expires);
  }
  Result<http::URL> Presign(std::string_view method, std::string_view bucketName, std::string_view objectName,
                            std::chrono::nanoseconds expires, const http::Values& reqParams) const {
    return client_->Presign(method, bucketName, objectName, expires, reqParams);
  }
  Result<std::pair<http::URL, std::map<std::string, std::string>>> PresignedPostPolicy(PostPolicy& policy) const {
    return client_->PresignedPostPolicy(policy);
  }

 private:
  std::shared_ptr<Client> client_;
};

// A Version 4 client for the endpoint and key pair (NewV4), as a Core; the
// endpoint's error, and no Core, when the endpoint is refused.
Result<Core> NewCore(std::string_view endpoint, std::string_view accessKeyID, std::string_view secretAccessKey,
                     bool secure);

// The upload options of Core::PutObject from its metadata: content-encoding,
// content-disposition, content-language, content-type, cache-control and
// x-amz-website-redirect-location (any letter case) fill their options; any
// other entry is user metadata under its name as given. The options also
// carry `sse`.
PutObjectOptions putObjectOptionsFromMetadata(const std::map<std::string, std::string>& metadata,
                                              std::shared_ptr<const encrypt::ServerSide> sse);

}  // namespace dorvu::s3
