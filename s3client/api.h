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
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/bucket_cache.h"
#include "s3client/error_response.h"
#include "s3client/pkg/credentials/credentials.h"
#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/http/header.h"
#include "s3client/pkg/http/url.h"
#include "s3client/random.h"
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

class Client {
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
  // (object status)
  // (object download)
  // (object upload)
  // (listing)
  // (removal)
  // (bucket settings)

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

// Error bodies are kept up to this many bytes; the rest is dropped.
inline constexpr int64_t maxErrorBodyBytes = 1 << 20;

}  // namespace dorvu::s3
