// Client: the S3 client for one endpoint and key pair. It holds the checked
// endpoint, the credentials, the signature choice, the transport, the region,
// the bucket-location cache, the trace switch and the transfer-acceleration
// host; every S3 operation runs on it through the request pipeline
// (executeMethod).
//
// Thread-safe: one Client serves any number of threads at once. The settings
// sit under the client's lock; each request reads them once, as a snapshot,
// when it starts, so a setter (or a redirect that moves the endpoint) never
// races with a request in flight. The credentials, the location cache and the
// random source have locks of their own.
//
// Clients are handed out as std::shared_ptr<Client>; a response body keeps
// what it needs alive by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/bucket_cache.h"
#include "s3client/compose.h"
#include "s3client/error_response.h"
#include "s3client/get_options.h"
#include "s3client/notification.h"
#include "s3client/listing.h"
#include "s3client/multipart.h"
#include "s3client/object_info.h"
#include "s3client/pkg/credentials/credentials.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/http/header.h"
#include "s3client/pkg/http/url.h"
#include "s3client/post_policy.h"
#include "s3client/put_object_options.h"
#include "s3client/random.h"
#include "s3client/select.h"
#include "s3client/request_metadata.h"
#include "s3client/transport.h"

namespace dorvu::s3 {

// How a bucket is named in a request.
enum class BucketLookupType : int {
  BucketLookupAuto = 0,  // virtual-host style where the endpoint supports it
  BucketLookupDNS = 1,   // always virtual-host style
  BucketLookupPath = 2,  // always path style
};
using enum BucketLookupType;

// The client library's name-and-version token in the User-Agent.
inline constexpr std::string_view libraryUserAgentToken = "dorvu-s3/0.1.0";

struct appInfo {
  std::string appName;
  std::string appVersion;
};

class Object;
class NotificationListener;

class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // ---- Settings ----
  // Stores both only when both are non-empty.
  void SetAppInfo(std::string appName, std::string appVersion);
  // A transport of this client's own (CA file, proxy, connection limits);
  // the process's default transport is not changed. Bad options are an error
  // and leave the client as it was.
  Error SetCustomTransport(const TransportOptions& options);
  // Puts any transport in place (tests put fakes here).
  void SetCustomTransport(std::shared_ptr<RoundTripper> transport);
  // Trace every exchange to `output` (standard output when null). The stream
  // must outlive the tracing; writes from concurrent requests are serialised.
  void TraceOn(std::ostream* output = nullptr);
  void TraceOff();
  // Only for Amazon S3 endpoints; ignored for any other.
  void SetS3TransferAccelerate(std::string accelerateEndpoint);

  // The endpoint the client sends to now (a followed redirect moves it).
  http::URL EndpointURL() const;
  // The configured region ("" when bucket regions are looked up).
  std::string Region() const;

  // ---- Bucket location ----
  // Checks the name, then the region of the bucket (cached per client).
  Result<std::string> GetBucketLocation(std::string_view bucketName);

  // ---- Operations of later files are declared below, one section each ----
  // (object status) stat_object.cpp
  // True when the bucket exists; a missing bucket is false with no error.
  Result<bool> BucketExists(std::string_view bucketName);
  // The object's description from a HEAD request (background context).
  Result<ObjectInfo> StatObject(std::string_view bucketName, std::string_view objectName,
                                const StatObjectOptions& opts);
  Result<ObjectInfo> statObject(const context::Context& ctx, std::string_view bucketName,
                                std::string_view objectName, const StatObjectOptions& opts);
  // The description with the access list folded into its metadata as
  // X-Amz-Acl (a canned list) or X-Amz-Grant-* headers.
  Result<ObjectInfo> GetObjectACL(std::string_view bucketName, std::string_view objectName);

  // (object download) get_object.cpp, fget_object.cpp
  // A seekable reader; no request is sent until its first operation.
  Result<std::shared_ptr<Object>> GetObject(std::string_view bucketName, std::string_view objectName,
                                            const GetObjectOptions& opts);
  Result<std::shared_ptr<Object>> GetObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                                       std::string_view objectName, const GetObjectOptions& opts);
  Result<std::shared_ptr<Object>> getObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                                       std::string_view objectName, const GetObjectOptions& opts);
  // One GET: the open body (the caller reads and closes it) and the
  // description, whose Size is the length of this answer (-1: not stated).
  Result<objectBody> getObject(const context::Context& ctx, std::string_view bucketName,
                               std::string_view objectName, const GetObjectOptions& opts);
  // Download into a local file through a part file that a later call resumes.
  Error FGetObject(std::string_view bucketName, std::string_view objectName, const std::string& filePath,
                   const GetObjectOptions& opts);
  Error FGetObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                              std::string_view objectName, const std::string& filePath,
                              const GetObjectOptions& opts);
  Error fGetObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                              std::string_view objectName, const std::string& filePath,
                              const GetObjectOptions& opts);

  // (object upload) put_object.cpp
  // Uploads `objectSize` bytes (negative: unknown, to the end) from the
  // reader's current position; the count uploaded is returned.
  Result<int64_t> PutObject(std::string_view bucketName, std::string_view objectName,
                            std::shared_ptr<io::Reader> reader, int64_t objectSize, const PutObjectOptions& opts);
  Result<int64_t> PutObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                       std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                       int64_t objectSize, const PutObjectOptions& opts);
  Result<int64_t> FPutObject(std::string_view bucketName, std::string_view objectName, const std::string& filePath,
                             const PutObjectOptions& opts);
  Result<int64_t> FPutObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                        std::string_view objectName, const std::string& filePath,
                                        const PutObjectOptions& opts);
  Result<int64_t> putObjectCommon(const context::Context& ctx, std::string_view bucketName,
                                  std::string_view objectName, std::shared_ptr<io::Reader> reader, int64_t size,
                                  const PutObjectOptions& opts);
  Result<int64_t> putObjectNoChecksum(const context::Context& ctx, std::string_view bucketName,
                                      std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                      int64_t size, const PutObjectOptions& opts);
  Result<ObjectInfo> putObjectDo(const context::Context& ctx, std::string_view bucketName,
                                 std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                 std::string_view md5Base64, std::string_view sha256Hex, int64_t size,
                                 const PutObjectOptions& opts);
  // The multipart routes of the route choice (multipart_routes.cpp).
  Result<int64_t> putObjectMultipart(const context::Context& ctx, std::string_view bucketName,
                                     std::string_view objectName, std::shared_ptr<io::Reader> reader, int64_t size,
                                     const PutObjectOptions& opts);
  Result<int64_t> putObjectMultipartStream(const context::Context& ctx, std::string_view bucketName,
                                           std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                           int64_t size, const PutObjectOptions& opts);
  Result<int64_t> putObjectMultipartStreamNoLength(const context::Context& ctx, std::string_view bucketName,
                                                   std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                                   int64_t size, const PutObjectOptions& opts);

  // (bucket settings) bucket_settings.cpp
  // Creates the bucket (strict name rules); the location defaults to the
  // client's region, else "us-east-1". Only on success the location cache
  // gets the bucket's region.
  Error MakeBucket(std::string_view bucketName, std::string_view location);
  // An empty text removes the policy (lifecycle configuration); a removal of
  // nothing is a success, any other refusal an error.
  Error SetBucketPolicy(std::string_view bucketName, std::string_view policy);
  // "" when the bucket has no policy (lifecycle configuration).
  Result<std::string> GetBucketPolicy(std::string_view bucketName);
  Error SetBucketLifecycle(std::string_view bucketName, std::string_view lifecycle);
  Result<std::string> GetBucketLifecycle(std::string_view bucketName);
  Error putBucketPolicy(std::string_view bucketName, std::string_view policy);
  Error removeBucketPolicy(std::string_view bucketName);
  Result<std::string> getBucketPolicy(std::string_view bucketName);
  Error putBucketLifecycle(std::string_view bucketName, std::string_view lifecycle);
  Error removeBucketLifecycle(std::string_view bucketName);
  Result<std::string> getBucketLifecycle(std::string_view bucketName);

  // (bucket notifications) bucket_notification.cpp
  // The bucket's notification configuration (an empty one on error).
  Result<BucketNotification> GetBucketNotification(std::string_view bucketName);
  Error SetBucketNotification(std::string_view bucketName, const BucketNotification& config);
  // Sets the empty configuration.
  Error RemoveAllBucketNotification(std::string_view bucketName);
  // Starts a listener (see notification_listener.h); it runs on a copy of
  // nothing but this client's shared parts. The context form sends the
  // context's metadata (read now) on every reconnection, and cancelling the
  // context stops the listener.
  std::unique_ptr<NotificationListener> ListenBucketNotification(std::string_view bucketName,
                                                                 std::string_view prefix, std::string_view suffix,
                                                                 std::vector<std::string> events);
  std::unique_ptr<NotificationListener> ListenBucketNotificationWithContext(const context::Context& ctx,
                                                                            std::string_view bucketName,
                                                                            std::string_view prefix,
                                                                            std::string_view suffix,
                                                                            std::vector<std::string> events);
  Result<BucketNotification> getBucketNotification(std::string_view bucketName);
  Result<BucketNotification> processBucketNotificationResponse(std::string_view bucketName,
                                                               http::Response& resp);

  // (selection queries) select.cpp
  // Runs the query; the results reader decodes the event stream as it is read.
  Result<std::unique_ptr<SelectResults>> SelectObjectContent(const context::Context& ctx,
                                                             std::string_view bucketName,
                                                             std::string_view objectName,
                                                             const SelectObjectOptions& opts);

  // The sequential part loop of the multipart route (multipart.cpp).
  Result<int64_t> putObjectMultipartNoStream(const context::Context& ctx, std::string_view bucketName,
                                             std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                             int64_t size, const PutObjectOptions& opts);
  // The parallel parts of a local file and the streamed parts of any other
  // reader (multipart_routes.cpp).
  Result<int64_t> putObjectMultipartStreamFromReadAt(const context::Context& ctx, std::string_view bucketName,
                                                     std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                                     int64_t size, const PutObjectOptions& opts);
  Result<int64_t> putObjectMultipartStreamNoChecksum(const context::Context& ctx, std::string_view bucketName,
                                                     std::string_view objectName, std::shared_ptr<io::Reader> reader,
                                                     int64_t size, const PutObjectOptions& opts);

  // (copy and compose) compose.cpp
  // Copies the whole source on the server (its range is not used); new
  // metadata on the destination replaces the source's.
  Error CopyObject(const DestinationInfo& dst, const SourceInfo& src);
  // `progress` (may be null) is read by the bytes copied; its errors are ignored.
  Error CopyObjectWithProgress(const DestinationInfo& dst, const SourceInfo& src,
                               std::shared_ptr<io::Reader> progress);
  // One object from 1 to 10000 sources (or their ranges); the callers'
  // records are not changed.
  Error ComposeObject(const DestinationInfo& dst, const std::vector<SourceInfo>& srcs);
  Error ComposeObjectWithProgress(const DestinationInfo& dst, const std::vector<SourceInfo>& srcs,
                                  std::shared_ptr<io::Reader> progress);
  Result<ObjectInfo> copyObjectDo(const context::Context& ctx, std::string_view srcBucket, std::string_view srcObject,
                                  std::string_view destBucket, std::string_view destObject,
                                  const std::map<std::string, std::string>& metadata);
  Result<CompletePart> copyObjectPartDo(const context::Context& ctx, std::string_view srcBucket,
                                        std::string_view srcObject, std::string_view destBucket,
                                        std::string_view destObject, std::string_view uploadID, int partID,
                                        int64_t startOffset, int64_t length,
                                        const std::map<std::string, std::string>& metadata);
  Result<CompletePart> uploadPartCopy(const context::Context& ctx, std::string_view bucket, std::string_view object,
                                      std::string_view uploadID, int partNumber, const http::Header& headers);

  // (multipart upload) multipart.cpp
  Result<initiateMultipartUploadResult> initiateMultipartUpload(const context::Context& ctx,
                                                                std::string_view bucketName,
                                                                std::string_view objectName,
                                                                const PutObjectOptions& opts);
  Result<std::string> newUploadID(const context::Context& ctx, std::string_view bucketName,
                                  std::string_view objectName, const PutObjectOptions& opts);
  Result<ObjectPart> uploadPart(const context::Context& ctx, std::string_view bucketName,
                                std::string_view objectName, std::string_view uploadID,
                                std::shared_ptr<io::Reader> reader, int partNumber, std::string_view md5Base64,
                                std::string_view sha256Hex, int64_t size,
                                const std::shared_ptr<const encrypt::ServerSide>& sse);
  // A 200 answer that holds an error document is that error.
  Result<completeMultipartUploadResult> completeMultipartUpload(const context::Context& ctx,
                                                                std::string_view bucketName,
                                                                std::string_view objectName,
                                                                std::string_view uploadID,
                                                                const completeMultipartUpload& complete);

  // (listing) listing.cpp
  Result<std::vector<BucketInfo>> ListBuckets();
  // Streaming listings: the producer pages through the whole listing; a
  // failure arrives as a record with only Err set. `doneCh` (may be empty)
  // stops the producer, as does dropping the stream.
  Stream<ObjectInfo> ListObjects(std::string_view bucketName, std::string_view objectPrefix, bool recursive,
                                 std::stop_token doneCh = {});
  Stream<ObjectInfo> ListObjectsV2(std::string_view bucketName, std::string_view objectPrefix, bool recursive,
                                   std::stop_token doneCh = {});
  Stream<ObjectMultipartInfo> ListIncompleteUploads(std::string_view bucketName, std::string_view objectPrefix,
                                                    bool recursive, std::stop_token doneCh = {});
  Stream<ObjectMultipartInfo> listIncompleteUploads(std::string_view bucketName, std::string_view objectPrefix,
                                                    bool recursive, bool aggregateSize, std::stop_token doneCh = {});
  // One page each (background context).
  Result<ListBucketResult> listObjectsQuery(std::string_view bucketName, std::string_view objectPrefix,
                                            std::string_view objectMarker, std::string_view delimiter,
                                            int64_t maxkeys);
  Result<ListBucketV2Result> listObjectsV2Query(std::string_view bucketName, std::string_view objectPrefix,
                                                std::string_view continuationToken, bool fetchOwner,
                                                std::string_view delimiter, int64_t maxkeys,
                                                std::string_view startAfter);
  Result<ListMultipartUploadsResult> listMultipartUploadsQuery(std::string_view bucketName,
                                                               std::string_view keyMarker,
                                                               std::string_view uploadIDMarker,
                                                               std::string_view prefix, std::string_view delimiter,
                                                               int64_t maxUploads);
  Result<ListObjectPartsResult> listObjectPartsQuery(std::string_view bucketName, std::string_view objectName,
                                                     std::string_view uploadID, int partNumberMarker,
                                                     int maxParts);
  // Every part of one upload by number, entity tags without quotes.
  Result<std::map<int, ObjectPart>> listObjectParts(std::string_view bucketName, std::string_view objectName,
                                                    std::string_view uploadID);
  Result<int64_t> getTotalMultipartSize(std::string_view bucketName, std::string_view objectName,
                                        std::string_view uploadID);
  // The upload identifiers of the incomplete uploads whose key is exactly objectName.
  Result<std::vector<std::string>> findUploadIDs(std::string_view bucketName, std::string_view objectName);
  // The single-page requests on the caller's context.
  Result<ListBucketResult> ListObjectsWithContext(const context::Context& ctx, std::string_view bucket,
                                                  std::string_view prefix, std::string_view marker,
                                                  std::string_view delimiter, int64_t maxKeys);
  Result<ListMultipartUploadsResult> ListMultipartUploadsWithContext(const context::Context& ctx,
                                                                     std::string_view bucket,
                                                                     std::string_view prefix,
                                                                     std::string_view keyMarker,
                                                                     std::string_view uploadIDMarker,
                                                                     std::string_view delimiter, int64_t maxUploads);
  Result<ListObjectPartsResult> ListObjectPartsWithContext(const context::Context& ctx, std::string_view bucketName,
                                                           std::string_view objectName, std::string_view uploadID,
                                                           int partNumberMarker, int maxParts);

  // (removal) remove.cpp
  Error RemoveBucket(std::string_view bucketName);
  Error RemoveObject(std::string_view bucketName, std::string_view objectName);
  Error RemoveObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                std::string_view objectName);
  // Removes the names the caller sends on objectsCh (and closes) in batches of
  // up to 1000; one report per failure. The caller reads the stream to its end.
  Stream<RemoveObjectError> RemoveObjects(std::string_view bucketName,
                                          std::shared_ptr<Channel<std::string>> objectsCh);
  Stream<RemoveObjectError> RemoveObjectsWithContext(const context::Context& ctx, std::string_view bucketName,
                                                     std::shared_ptr<Channel<std::string>> objectsCh);
  Error RemoveIncompleteUpload(std::string_view bucketName, std::string_view objectName);
  Error abortMultipartUpload(const context::Context& ctx, std::string_view bucketName, std::string_view objectName,
                             std::string_view uploadID);

  // (presigned requests and POST policy) presign.cpp
  // URLs that carry their signature and lifetime (1 s to 7 days, cut to
  // whole seconds) in their query; `reqParams` join the signed query.
  // Nothing is sent but a bucket-location lookup when the cache lacks it.
  Result<http::URL> PresignedGetObject(std::string_view bucketName, std::string_view objectName,
                                       std::chrono::nanoseconds expires, const http::Values& reqParams);
  Result<http::URL> PresignedHeadObject(std::string_view bucketName, std::string_view objectName,
                                        std::chrono::nanoseconds expires, const http::Values& reqParams);
  Result<http::URL> PresignedPutObject(std::string_view bucketName, std::string_view objectName,
                                       std::chrono::nanoseconds expires);
  // Any method; an empty object name gives a bucket-level URL.
  Result<http::URL> Presign(std::string_view method, std::string_view bucketName, std::string_view objectName,
                            std::chrono::nanoseconds expires, const http::Values& reqParams);
  Result<http::URL> presignURL(std::string_view method, std::string_view bucketName, std::string_view objectName,
                               std::chrono::nanoseconds expires, const http::Values& reqParams);
  // Signs the policy (appending its signature conditions to it) and answers
  // the bucket's URL and the form fields to post, which are also left in
  // policy.formData.
  Result<std::pair<http::URL, std::map<std::string, std::string>>> PresignedPostPolicy(PostPolicy& policy);

  // ---- The request pipeline: internal to the client package ----

  // The client's settings as one request sees them.
  struct settings {
    http::URL endpointURL;
    credentials::SignatureType overrideSignerType = credentials::SignatureDefault;
    appInfo info;
    bool secure = false;
    std::shared_ptr<RoundTripper> transport;
    bool isTraceEnabled = false;
    std::ostream* traceOutput = nullptr;
    std::string s3AccelerateEndpoint;
    std::string region;
    BucketLookupType lookup = BucketLookupAuto;
  };
  settings snapshot() const;
  // The same without a copy: the settings are replaced whole by a setter,
  // never changed in place.
  std::shared_ptr<const settings> snapshotPtr() const;
  // The signature forced on every request (SignatureDefault: the credentials decide).
  void setOverrideSignerType(credentials::SignatureType type);

  // Builds, signs, sends and retries one request. On success the response
  // is either a success (200, 204, 206; body unread) or the last error
  // response (any other status; its body buffered, at most
  // maxErrorBodyBytes of it, readable from its start). The caller releases
  // the response with closeResponse.
  Result<http::Response> executeMethod(const context::Context& ctx, std::string_view method,
                                       requestMetadata metadata);
  // The start of a request on one object, once both names are valid.
  static Result<requestMetadata> objectRequest(std::string_view bucketName, std::string_view objectName);
  // Sends `metadata` with this body as a PUT and answers the entity tag of
  // its 200 answer (any other answer is its error).
  Result<std::string> putContent(const context::Context& ctx, requestMetadata metadata,
                                 std::shared_ptr<io::Reader> body, int64_t size, std::string_view md5Base64,
                                 std::string_view sha256Hex);
  // One attempt's signed request, without the context's metadata.
  Result<http::Request> newRequest(std::string_view method, const requestMetadata& metadata);
  Result<http::Request> newRequest(const settings& s, std::string_view method, const requestMetadata& metadata);
  Result<http::URL> makeTargetURL(std::string_view bucketName, std::string_view objectName,
                                  std::string_view bucketLocation, bool isVirtualHostStyle,
                                  const http::Values& queryValues) const;
  static Result<http::URL> makeTargetURL(const settings& s, std::string_view bucketName,
                                         std::string_view objectName, std::string_view bucketLocation,
                                         bool isVirtualHostStyle, const http::Values& queryValues);
  // One exchange with the trace, redirects followed by hand (`do` in the
  // system's own words; `do` is a keyword here).
  Result<http::Response> do_(const context::Context& ctx, http::Request req);
  Result<http::Response> do_(const settings& s, const context::Context& ctx, http::Request req);
  bool isVirtualHostStyleRequest(const http::URL& url, std::string_view bucketName) const;
  static bool isVirtualHostStyleRequest(const settings& s, const http::URL& url, std::string_view bucketName);
  void setUserAgent(http::Request& req) const;
  static void setUserAgent(const settings& s, http::Request& req);
  // Writes one exchange to the trace output; the body of a response that is
  // not 200, 204 or 206 is buffered (bounded) and stays readable.
  Error dumpHTTP(const settings& s, const http::Request& req, http::Response& resp, const WireTrace& wire);

  // Hash states for part uploads by the signature override, and an empty
  // map of sums for the caller to fill.
  std::pair<std::map<std::string, std::unique_ptr<digest::Hasher>>, std::map<std::string, std::string>>
  hashMaterials() const;

  Result<std::string> getBucketLocation(std::string_view bucketName);
  Result<http::Request> getBucketLocationRequest(std::string_view bucketName);

  bucketLocationCache& bucketLocCache() { return bucketLocCache_; }
  lockedRandSource& random() { return random_; }
  credentials::Credentials& credsProvider() { return *credsProvider_; }
  // The effective signature type of a request signed with `creds`.
  static credentials::SignatureType signerType(const settings& s, const credentials::Value& creds);

 private:
  friend Result<std::shared_ptr<Client>> privateNew(std::string_view endpoint,
                                                    std::shared_ptr<credentials::Credentials> creds,
                                                    bool secure, std::string_view region,
                                                    BucketLookupType lookup);
  Client(std::shared_ptr<credentials::Credentials> creds, int64_t seed);

  // The redirect rule: checks the chain, copies headers, moves the endpoint, re-signs.
  Error redirectHeaders(const settings& s, http::Request& next, const http::Request& last, int viaCount);
  void setEndpointURL(http::URL url);

  // Replaces the settings by a changed copy.
  template <class F>
  void update(F&& change) {
    std::lock_guard<std::mutex> l(mu_);
    auto next = std::make_shared<settings>(*settings_);
    change(*next);
    settings_ = std::move(next);
  }

  mutable std::mutex mu_;  // guards settings_ (the pointer, not what it points at)
  std::shared_ptr<const settings> settings_ = std::make_shared<settings>();

  std::shared_ptr<credentials::Credentials> credsProvider_;
  bucketLocationCache bucketLocCache_;
  lockedRandSource random_;
  std::mutex traceMu_;  // serialises trace writes
};

// The Version 4 client with static keys.
Result<std::shared_ptr<Client>> NewV4(std::string_view endpoint, std::string_view accessKeyID,
                                      std::string_view secretAccessKey, bool secure);

// The body of a bucket creation outside the default region.
std::string createBucketConfiguration(std::string_view location);

}  // namespace dorvu::s3
