/*
 * Turns a bucket, object and set of request options into signed S3 requests, sends them, follows
 * redirects and retries failures. The configuration lives in one shared settings object: setters
 * change it through update, while a request takes a snapshot and works from that to its end.
 * executeMethod drives the path: for each attempt newRequest resolves the region, builds the URL
 * with makeTargetURL and signs, then do_ makes the round trip and re-signs each redirect hop. An
 * answer with an error status has its body buffered in memory, so that tracing, error parsing and
 * the caller can each read it from the start.
 */
#include "s3client/api.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>

#include "common/utils/context/metadata.h"
#include "s3client/api_internal.h"
#include "s3client/hook_reader.h"
#include "s3client/pkg/s3signer/request_signature_v2.h"
#include "s3client/pkg/s3signer/request_signature_v4.h"
#include "s3client/pkg/s3signer/streaming_signature_v4.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/retry.h"
#include "s3client/trace.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

using credentials::SignatureType;

// Go-style host/port split with its error texts ("address x: missing port in address").
struct HostPort {
  // When err is set, both strings are empty. Brackets around an IPv6 host are removed, so code
  // that puts the host back into a URL must add them again.
  std::string host, port;
  Error err;
};
// Splits at the last colon, and accepts a colon inside the host only between brackets.
// "[::1]:9000" gives host "::1" and port "9000", while "::1:9000" fails with too many colons. The
// port is not checked: "host:" succeeds with an empty port.
HostPort SplitHostPort(std::string_view hp) {
  auto fail = [&](const char* why) { return HostPort{"", "", Error::New("address " + std::string(hp) + ": " + why)}; };
  size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return fail("missing port in address");
  size_t j = 0, k = 0;
  std::string host;
  if (!hp.empty() && hp[0] == '[') {
    size_t end = hp.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 == hp.size()) return fail("missing port in address");
    // The closing bracket must be directly followed by the last colon. "[::1]:90:00" has an
    // earlier colon after the bracket and reports too many colons; "[::1]x:90" reports a missing
    // port.
    if (end + 1 != i) {
      if (hp[end + 1] == ':') return fail("too many colons in address");
      return fail("missing port in address");
    }
    host = std::string(hp.substr(1, end - 1));
    // j and k mark where the stray-bracket searches below start, just past the legitimate '[' and
    // ']'. Without brackets both stay 0 and the whole string is searched.
    j = 1;
    k = end + 1;
  } else {
    host = std::string(hp.substr(0, i));
    if (host.find(':') != std::string::npos) return fail("too many colons in address");
  }
  if (hp.substr(j).find('[') != std::string_view::npos) return fail("unexpected '[' in address");
  if (hp.substr(k).find(']') != std::string_view::npos) return fail("unexpected ']' in address");
  return HostPort{host, std::string(hp.substr(i + 1)), Error()};
}

// std::less<> lets find take a string_view without building a std::string. The map is never freed,
// so it stays usable by code that runs during static destruction.
const std::map<std::string, std::string, std::less<>>& awsS3EndpointMap() {
  static const auto* m = new std::map<std::string, std::string, std::less<>>{
      {"us-east-1", "s3.amazonaws.com"},
      {"us-east-2", "s3-us-east-2.amazonaws.com"},
      {"us-west-2", "s3-us-west-2.amazonaws.com"},
      {"us-west-1", "s3-us-west-1.amazonaws.com"},
      {"ca-central-1", "s3-ca-central-1.amazonaws.com"},
      {"eu-west-1", "s3-eu-west-1.amazonaws.com"},
      {"eu-west-2", "s3-eu-west-2.amazonaws.com"},
      {"eu-west-3", "s3-eu-west-3.amazonaws.com"},
      {"eu-central-1", "s3-eu-central-1.amazonaws.com"},
      {"ap-south-1", "s3-ap-south-1.amazonaws.com"},
      {"ap-southeast-1", "s3-ap-southeast-1.amazonaws.com"},
      {"ap-southeast-2", "s3-ap-southeast-2.amazonaws.com"},
      {"ap-northeast-1", "s3-ap-northeast-1.amazonaws.com"},
      {"ap-northeast-2", "s3-ap-northeast-2.amazonaws.com"},
      {"sa-east-1", "s3-sa-east-1.amazonaws.com"},
      {"us-gov-west-1", "s3-us-gov-west-1.amazonaws.com"},
      {"cn-north-1", "s3.cn-north-1.amazonaws.com.cn"},
      {"cn-northwest-1", "s3.cn-northwest-1.amazonaws.com.cn"},
  };
  return *m;
}

// The names here and in ArchName follow Go's GOOS and GOARCH spellings, hence "darwin" and
// "amd64"; they end up in the User-Agent header.
const char* OsName() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "unknown";
#endif
}

const char* ArchName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

// Decides whether executeMethod hands an answer back with its body unread. 206 is the answer to a
// ranged read; other 2xx codes such as 201 take the error path.
bool IsSuccessStatus(int code) { return code == 200 || code == 204 || code == 206; }

// 304 is left out because it reports an unchanged object and names no new place to go.
bool IsRedirectStatus(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Replaces a received body by its first `limit` bytes held in memory. The
// received body is released: drained and closed when it ended within the
// bound, closed at once (dropping the connection) when it did not.
Error BufferBody(http::Response& resp, int64_t limit) {
  // Callers cast resp.body to BytesReader after a successful return, so a missing body must also
  // become an empty in-memory reader. After a failure the body is null.
  if (resp.body == nullptr) {
    resp.body = std::make_shared<io::BytesReader>(std::string());
    return Error();
  }
  io::Prefix b = io::ReadPrefix(*resp.body, limit);
  IgnoreError(resp.body->Close(), "the bytes that matter are read; a failed close only drops the connection");
  resp.body.reset();
  if (b.err) return b.err;
  resp.body = std::make_shared<io::BytesReader>(std::move(b.data));
  return Error();
}

// The request head as it would go out, for transports that do not report the wire.
std::string SynthesizedRequestHead(const http::Request& req) {
  std::string out = req.method + " " + req.url.RequestURI() + " HTTP/1.1\r\n";
  out += "Host: " + (req.host.empty() ? req.url.host : req.host) + "\r\n";
  for (const auto& [name, values] : req.header) {
    for (const std::string& v : values) out += name + ": " + v + "\r\n";
  }
  if (req.content_length > 0) out += "Content-Length: " + std::to_string(req.content_length) + "\r\n";
  if (!req.transfer_encoding.empty()) out += "Transfer-Encoding: " + req.transfer_encoding.front() + "\r\n";
  out += "\r\n";
  return out;
}

std::string SynthesizedResponseHead(const http::Response& resp) {
  std::string out = "HTTP/1.1 " + resp.StatusLine() + "\r\n";
  for (const auto& [name, values] : resp.header) {
    for (const std::string& v : values) out += name + ": " + v + "\r\n";
  }
  out += "\r\n";
  return out;
}

// Wraps a refused or broken redirect as a transport error of its own kind, carrying the URL of the
// request that received the redirect rather than the target's.
Error RedirectError(const http::Request& req, std::string message) {
  return Error::From(URLError(urlErrorOp(req.method), req.url.String(), TransportErrorKind::kRedirect,
                              Error::New(std::move(message))));
}

}  // namespace

// ---- Construction ----

Result<http::URL> getEndpointURL(std::string_view endpoint, bool secure) {
  const std::string bad =
      "Endpoint: " + std::string(endpoint) + " does not follow ip address or domain name standards.";
  if (endpoint.find(':') != std::string_view::npos) {
    HostPort hp = SplitHostPort(endpoint);
    if (hp.err) return hp.err;
    if (!s3utils::IsValidIP(hp.host) && !s3utils::IsValidDomain(hp.host)) return ErrInvalidArgument(bad);
  } else if (!s3utils::IsValidIP(endpoint) && !s3utils::IsValidDomain(endpoint)) {
    return ErrInvalidArgument(bad);
  }
  std::string text = (secure ? "https://" : "http://") + std::string(endpoint);
  Result<http::URL> u = http::ParseURL(text);
  if (!u.ok()) return u.error();
  if (Error e = isValidEndpointURL(*u)) return e;
  return u;
}

// The endpoint must be scheme and host only, since makeTargetURL takes nothing else from it and
// would drop a path. A host that contains the Amazon or Google storage domain but is not a
// recognised endpoint of that service is refused.
Error isValidEndpointURL(const http::URL& endpointURL) {
  if (endpointURL.IsEmpty()) return ErrInvalidArgument("Endpoint url cannot be empty.");
  if (endpointURL.path != "/" && !endpointURL.path.empty()) {
    return ErrInvalidArgument("Endpoint url cannot have fully qualified paths.");
  }
  const std::string& host = endpointURL.host;
  if (host.find("." + std::string(s3utils::kAmazonDomain)) != std::string::npos &&
      !s3utils::IsAmazonEndpoint(endpointURL)) {
    return ErrInvalidArgument("Amazon S3 endpoint should be '" + std::string(s3utils::kAmazonGlobalHost) + "'.");
  }
  if (host.find(".googleapis.com") != std::string::npos && !s3utils::IsGoogleEndpoint(endpointURL)) {
    return ErrInvalidArgument("Google Cloud Storage endpoint should be '" + std::string(s3utils::kGoogleHost) +
                              "'.");
  }
  return Error();
}

// A region missing from the table falls back to the global Amazon host instead of failing, so a
// new region has to be added to the table to get its own host.
std::string getS3Endpoint(std::string_view bucketLocation) {
  auto it = awsS3EndpointMap().find(bucketLocation);
  if (it == awsS3EndpointMap().end()) return std::string(s3utils::kAmazonGlobalHost);
  return it->second;
}

Client::Client(std::shared_ptr<credentials::Credentials> creds, int64_t seed)
    : credsProvider_(std::move(creds)), random_(seed) {}

Result<std::shared_ptr<Client>> privateNew(std::string_view endpoint, std::shared_ptr<credentials::Credentials> creds,
                                           bool secure, std::string_view region, BucketLookupType lookup) {
  Result<http::URL> url = getEndpointURL(endpoint, secure);
  if (!url.ok()) return url.error();
  // The clock value seeds random_, which executeMethod hands to the retry timer.
  int64_t seed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  std::shared_ptr<Client> c(new Client(std::move(creds), seed));
  c->update([&](Client::settings& s) {
    s.secure = secure;
    s.endpointURL = *url;
    s.transport = DefaultTransport();
    // An explicit region wins over one read from the host name. If both are empty the setting
    // stays empty, which is what lets executeMethod adopt a region reported by the server.
    s.region = region.empty() ? s3utils::GetRegionFromURL(*url) : std::string(region);
    s.lookup = lookup;
  });
  return c;
}

Result<std::shared_ptr<Client>> NewV4(std::string_view endpoint, std::string_view accessKeyID,
                                      std::string_view secretAccessKey, bool secure) {
  auto creds = credentials::NewStaticV4(std::string(accessKeyID), std::string(secretAccessKey), "");
  Result<std::shared_ptr<Client>> c = privateNew(endpoint, std::move(creds), secure, "", BucketLookupAuto);
  if (!c.ok()) return c.error();
  (*c)->setOverrideSignerType(credentials::SignatureV4);
  return c;
}

// ---- Settings ----

void Client::SetAppInfo(std::string appName, std::string appVersion) {
  // The name and version are sent as a pair, so a call that lacks either is ignored and earlier
  // values stay in place.
  if (appName.empty() || appVersion.empty()) return;
  update([&](settings& s) { s.info = appInfo{std::move(appName), std::move(appVersion)}; });
}

Error Client::SetCustomTransport(const TransportOptions& options) {
  // The new transport is built before any setting changes, so a failure leaves the current one in
  // use.
  Result<std::shared_ptr<RoundTripper>> t = NewTransport(options);
  if (!t.ok()) return t.error();
  SetCustomTransport(std::move(t.value()));
  return Error();
}

void Client::SetCustomTransport(std::shared_ptr<RoundTripper> transport) {
  if (transport == nullptr) return;
  update([&](settings& s) { s.transport = std::move(transport); });
}

// Null selects std::cout. The stream is kept as a raw pointer and not owned: it must outlive the
// requests that trace to it, including those still running on an older snapshot after TraceOff.
void Client::TraceOn(std::ostream* output) {
  update([&](settings& s) {
    s.traceOutput = output != nullptr ? output : &std::cout;
    s.isTraceEnabled = true;
  });
}

void Client::TraceOff() {
  update([](settings& s) { s.isTraceEnabled = false; });
}

// Has no effect, and reports nothing, when the endpoint is not an Amazon one.
void Client::SetS3TransferAccelerate(std::string accelerateEndpoint) {
  update([&](settings& s) {
    if (s3utils::IsAmazonEndpoint(s.endpointURL)) s.s3AccelerateEndpoint = std::move(accelerateEndpoint);
  });
}

http::URL Client::EndpointURL() const { return snapshotPtr()->endpointURL; }

std::string Client::Region() const { return snapshotPtr()->region; }

void Client::setOverrideSignerType(credentials::SignatureType type) {
  update([&](settings& s) { s.overrideSignerType = type; });
}

void Client::setEndpointURL(http::URL url) {
  update([&](settings& s) { s.endpointURL = std::move(url); });
}

// The lock covers only the copy of the pointer; callers then read the settings without it. That
// works only as long as a published settings object is replaced and never altered in place.
std::shared_ptr<const Client::settings> Client::snapshotPtr() const {
  std::lock_guard<std::mutex> l(mu_);
  return settings_;
}

Client::settings Client::snapshot() const { return *snapshotPtr(); }

// Anonymous credentials come first, since there is no key to sign with, then the client's
// override, then the type the credentials carry. A client made by NewV4 therefore signs with V4
// unless its credentials turn anonymous.
credentials::SignatureType Client::signerType(const settings& s, const credentials::Value& creds) {
  if (credentials::IsAnonymous(creds.SignerType)) return credentials::SignatureAnonymous;
  if (s.overrideSignerType != credentials::SignatureDefault) return s.overrideSignerType;
  return creds.SignerType;
}

void Client::setUserAgent(http::Request& req) const { setUserAgent(snapshot(), req); }

void Client::setUserAgent(const settings& s, http::Request& req) {
  std::string ua = std::string("Vessa (") + OsName() + "; " + ArchName() + ") " + std::string(libraryUserAgentToken);
  if (!s.info.appName.empty() && !s.info.appVersion.empty()) ua += " " + s.info.appName + "/" + s.info.appVersion;
  req.header.Set("User-Agent", std::move(ua));
}

bool Client::isVirtualHostStyleRequest(const http::URL& url, std::string_view bucketName) const {
  return isVirtualHostStyleRequest(snapshot(), url, bucketName);
}

// An empty bucket name must be ruled out before the forced DNS style, because there would be no
// label to put in front of the host.
bool Client::isVirtualHostStyleRequest(const settings& s, const http::URL& url, std::string_view bucketName) {
  if (bucketName.empty()) return false;
  if (s.lookup == BucketLookupDNS) return true;
  if (s.lookup == BucketLookupPath) return false;
  return s3utils::IsVirtualHostSupported(url, bucketName);
}

std::pair<std::map<std::string, std::unique_ptr<digest::Hasher>>, std::map<std::string, std::string>>
Client::hashMaterials() const {
  settings s = snapshot();
  std::map<std::string, std::unique_ptr<digest::Hasher>> algos;
  switch (s.overrideSignerType) {
    case credentials::SignatureDefault:
    case credentials::SignatureV4:
      if (s.secure) {
        algos["md5"] = digest::NewMd5();
      } else {
        algos["sha256"] = digest::NewSha256();
      }
      break;
    case credentials::SignatureAnonymous:
      algos["md5"] = digest::NewMd5();
      break;
    case credentials::SignatureV2:
    case credentials::SignatureV4Streaming:
      break;
  }
  return std::make_pair(std::move(algos), std::map<std::string, std::string>());
}

// ---- Target URL and request ----

Result<http::URL> Client::makeTargetURL(std::string_view bucketName, std::string_view objectName,
                                        std::string_view bucketLocation, bool isVirtualHostStyle,
                                        const http::Values& queryValues) const {
  return makeTargetURL(snapshot(), bucketName, objectName, bucketLocation, isVirtualHostStyle, queryValues);
}

Result<http::URL> Client::makeTargetURL(const settings& s, std::string_view bucketName, std::string_view objectName,
                                        std::string_view bucketLocation, bool isVirtualHostStyle,
                                        const http::Values& queryValues) {
  std::string host = s.endpointURL.host;
  if (s3utils::IsAmazonEndpoint(s.endpointURL)) {
    if (!s.s3AccelerateEndpoint.empty() && !bucketName.empty()) {
      // The bucket becomes a host label in front of the accelerate host, so a name containing dots
      // is refused.
      if (bucketName.find('.') != std::string_view::npos) {
        return ErrTransferAccelerationBucket(std::string(bucketName));
      }
      host = s.s3AccelerateEndpoint;
    } else if (!s3utils::IsAmazonFIPSEndpoint(s.endpointURL)) {
      host = getS3Endpoint(bucketLocation);
    }
  }
  const std::string& scheme = s.endpointURL.scheme;
  if (host.find(':') != std::string::npos) {
    HostPort hp = SplitHostPort(host);
    // The scheme's default port is dropped because clients commonly leave it out of the Host
    // header, and the host is part of what gets signed. "h:443" under https becomes "h", while
    // "h:443" under http keeps its port. "[::1]:80" under http loses its brackets in the split and
    // gets them back here.
    if (!hp.err && ((hp.port == "80" && scheme == "http") || (hp.port == "443" && scheme == "https"))) {
      host = hp.host.find(':') != std::string::npos ? "[" + hp.host + "]" : hp.host;
    }
  }
  std::string text = scheme + "://" + host + "/";
  if (!bucketName.empty()) {
    if (isVirtualHostStyle) {
      text = scheme + "://" + std::string(bucketName) + "." + host + "/";
    } else {
      text += std::string(bucketName) + "/";
    }
    if (!objectName.empty()) text += s3utils::EncodePath(objectName);
  }
  if (!queryValues.empty()) text += "?" + s3utils::QueryEncode(queryValues);
  return http::ParseURL(text);
}

Result<http::Request> Client::newRequest(std::string_view method, const requestMetadata& metadata) {
  return newRequest(snapshot(), method, metadata);
}

// Builds and signs one request from the given snapshot. Order matters: location and URL feed the
// signature, and headers and body are set before signing, so a header added to this function
// belongs above the signing switch.
Result<http::Request> Client::newRequest(const settings& s, std::string_view method_in,
                                         const requestMetadata& metadata) {
  std::string method = method_in.empty() ? "POST" : std::string(method_in);
  // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where it
  // is unsigned, they fail the second. Non-ASCII methods are thus rejected on both kinds of
  // platform.
  for (char ch : method) {
    // A method is an HTTP token.
    if (ch <= ' ' || ch >= 0x7f || std::string_view("()<>@,;:\\\"/[]?={}").find(ch) != std::string_view::npos) {
      return Error::New("net/http: invalid method \"" + method + "\"");
    }
  }

  std::string location = metadata.bucketLocation;
  if (location.empty() && !metadata.bucketName.empty()) {
    Result<std::string> loc = getBucketLocation(metadata.bucketName);
    if (!loc.ok()) {
      // Credentials may be allowed to use a bucket but not to ask for its location, so
      // AccessDenied is not fatal here: location stays empty and the fallbacks below choose the
      // region.
      if (ToErrorResponse(loc.error()).Code != "AccessDenied") return loc.error();
    } else {
      location = *loc;
    }
  }
  // Falls back from the configured region to the one in the endpoint's host name, then to
  // us-east-1, so the V4 signers never receive an empty region.
  if (location.empty()) {
    location = !s.region.empty() ? s.region : s3utils::GetRegionFromURL(s.endpointURL);
    if (location.empty()) location = "us-east-1";
  }

  bool isVirtualHost = isVirtualHostStyleRequest(s, s.endpointURL, metadata.bucketName);
  Result<http::URL> target =
      makeTargetURL(s, metadata.bucketName, metadata.objectName, location, isVirtualHost, metadata.queryValues);
  if (!target.ok()) return target.error();

  http::Request req;
  req.method = method;
  req.url = *target;

  // Credentials are fetched for each request built, so a retry picks up whatever the provider
  // returns at that moment.
  Result<credentials::Value> creds = credsProvider_->Get();
  if (!creds.ok()) return creds.error();
  const credentials::Value& v = *creds;
  SignatureType type = signerType(s, v);

  // A presigned URL carries its signature in the query, so this path returns before the user
  // agent, custom headers and body are set. With expires at 0 the request is signed in its headers
  // instead.
  if (metadata.presignURL && metadata.expires != 0) {
    switch (type) {
      case credentials::SignatureAnonymous:
        return ErrInvalidArgument("Presigned URLs cannot be generated with anonymous credentials.");
      case credentials::SignatureV2:
        s3signer::PreSignV2(req, v.AccessKeyID, v.SecretAccessKey, metadata.expires, isVirtualHost);
        break;
      case credentials::SignatureDefault:
      case credentials::SignatureV4:
        s3signer::PreSignV4(req, v.AccessKeyID, v.SecretAccessKey, v.SessionToken, location, metadata.expires);
        break;
      case credentials::SignatureV4Streaming:
        break;
    }
    return req;
  }

  setUserAgent(s, req);
  // Custom headers come after the user agent and can replace it. Only the first value of each name
  // is sent.
  for (const auto& [name, values] : metadata.customHeader) {
    // A name without a value has nothing to send.
    if (values.empty()) continue;
    req.header.Set(name, values.front());
  }

  // NopCloser keeps the transport from closing the caller's body, which executeMethod may have to
  // rewind for another attempt and closes itself. A negative length means unknown and selects
  // chunked encoding; a length of 0 attaches no body.
  if (metadata.contentLength != 0 && metadata.contentBody != nullptr) {
    req.body = io::NopCloser(metadata.contentBody);
    req.content_length = metadata.contentLength;
    if (metadata.contentLength < 0) {
      req.content_length = -1;
      req.transfer_encoding = {"chunked"};
    }
  }
  if (!metadata.contentMD5Base64.empty()) req.header.Set("Content-Md5", metadata.contentMD5Base64);

  // Anonymous and V2 requests are finished here. The remaining types go on to one of the two V4
  // forms below.
  switch (type) {
    case credentials::SignatureAnonymous:
      return req;
    case credentials::SignatureV2:
      s3signer::SignV2(req, v.AccessKeyID, v.SecretAccessKey, isVirtualHost);
      return req;
    default:
      break;
  }
  // The chunk-signed stream needs to know its length up front: a body of
  // unknown length goes with a plain signature instead.
  bool streaming = !metadata.objectName.empty() && method == "PUT" &&
                   metadata.customHeader.Get("X-Amz-Copy-Source").empty() && !s.secure &&
                   metadata.contentLength >= 0;
  // Reached only for object uploads over plain http that are not copies; over https the V4 path
  // further down is used. An upload without a body is signed with length 0.
  if (streaming) {
    s3signer::StreamingSignV4(req, v.AccessKeyID, v.SecretAccessKey, v.SessionToken, location,
                              metadata.contentBody == nullptr ? 0 : metadata.contentLength,
                              std::chrono::system_clock::now());
    return req;
  }
  // V4 signs this header's value as the payload hash, so it must be set before SignV4. Without a
  // precomputed SHA-256 it carries the unsigned-payload marker instead of a hash.
  req.header.Set("X-Amz-Content-Sha256",
                 metadata.contentSHA256Hex.empty() ? std::string(unsignedPayload) : metadata.contentSHA256Hex);
  s3signer::SignV4(req, v.AccessKeyID, v.SecretAccessKey, v.SessionToken, location);
  return req;
}

// ---- Sending ----

Result<http::Response> Client::do_(const context::Context& ctx, http::Request req) {
  return do_(snapshot(), ctx, std::move(req));
}

// Prepares the next hop: copies the headers, moves the client's endpoint and signs for the new
// host. The headers have to be in place before SignV4 runs.
Error Client::redirectHeaders(const settings& s, http::Request& next, const http::Request& last, int viaCount) {
  // viaCount is the number of answers received so far, starting at 1 for the first redirect. Four
  // redirects are followed, and a fifth redirect answer ends the request with this error.
  if (viaCount >= 5) return Error::New("stopped after 5 redirects");
  // Every header the new request lacks is copied, except the signature: each
  // hop is signed afresh, so no Authorization ever goes to another host.
  for (const auto& [name, values] : last.header) {
    if (name == "Authorization" || next.header.Has(name)) continue;
    next.header.map()[name] = values;
  }
  http::URL endpoint;
  endpoint.scheme = next.url.scheme;
  endpoint.host = next.url.host;
  // Changes the client's shared settings, so requests that take a later snapshot go straight to
  // the new host. The current request keeps its own snapshot s, and its retries start again from
  // the old endpoint.
  setEndpointURL(endpoint);

  Result<credentials::Value> creds = credsProvider_->Get();
  if (!creds.ok()) return creds.error();
  const credentials::Value& v = *creds;
  SignatureType type = signerType(s, v);
  std::string region = !s.region.empty() ? s.region : s3utils::GetRegionFromURL(next.url);
  if (region.empty()) region = "us-east-1";
  switch (type) {
    case credentials::SignatureV2:
      return Error::New("signature V2 cannot support redirection");
    case credentials::SignatureDefault:
    case credentials::SignatureV4:
      s3signer::SignV4(next, v.AccessKeyID, v.SecretAccessKey, v.SessionToken, region);
      break;
    default:
      break;
  }
  return Error();
}

// Loops once per hop and returns the first answer that is not followed, whatever its status. The
// caller gets that response with its body open; paths that give up on a response close it first.
Result<http::Response> Client::do_(const settings& s, const context::Context& ctx, http::Request req) {
  int via = 0;
  for (;;) {
    WireTrace wire;
    Result<http::Response> r = s.transport->RoundTrip(ctx, req, s.isTraceEnabled ? &wire : nullptr);
    if (!r.ok()) return r.error();
    ++via;
    http::Response& resp = *r;
    if (resp.status_code == 0) return ErrEmptyResponse();
    if (s.isTraceEnabled) {
      // A trace that cannot be written fails the request, so the response has to be closed here.
      if (Error e = dumpHTTP(s, req, resp, wire)) {
        closeResponse(resp);
        return e;
      }
    }
    std::string location = resp.header.Get("Location");
    // A redirect status without a Location header goes back as an ordinary answer, for the caller
    // to treat as an S3 error.
    if (!IsRedirectStatus(resp.status_code) || location.empty()) return r;
    // A body is never replayed to a redirect target, and a PUT, POST or
    // DELETE is never turned into a GET: such answers go back as they are.
    bool has_body = req.body != nullptr;
    // 307 and 308 oblige the client to repeat the same method. A DELETE without a body is
    // therefore followed on a 307, but on a 302 its answer is returned.
    bool keeps_method = resp.status_code == 307 || resp.status_code == 308;
    if (has_body || (!keeps_method && req.method != "GET" && req.method != "HEAD")) return r;

    Result<http::URL> ref = http::ParseURL(location);
    if (!ref.ok()) {
      closeResponse(resp);
      return RedirectError(req, "failed to parse Location header \"" + location + "\": " + ref.error().Message());
    }
    http::URL target = *ref;
    // Fills in what a relative Location leaves out. "//h/p" takes only the scheme from the
    // request, "/p" takes scheme and host, and "y" received for "/b/x" becomes "/b/y".
    if (target.scheme.empty()) {
      target.scheme = req.url.scheme;
      if (target.host.empty()) {
        target.host = req.url.host;
        if (!target.path.empty() && target.path.front() != '/') {
          // Relative to the folder of the request's own path.
          std::string base = req.url.path;
          target.path = base.substr(0, base.rfind('/') + 1) + target.path;
          // raw_path still holds the path as it was before joining and would no longer match path.
          target.raw_path.clear();
        }
      }
    }
    if (target.scheme != "http" && target.scheme != "https") {
      closeResponse(resp);
      return RedirectError(req, "unsupported redirect target scheme \"" + target.scheme + "\"");
    }
    // Following the redirect would put the copied headers and the new signature on an unencrypted
    // connection.
    if (req.url.scheme == "https" && target.scheme == "http") {
      closeResponse(resp);
      return RedirectError(req, "refusing to follow a redirect from https to http");
    }
    closeResponse(resp);

    http::Request next;
    next.method = req.method;
    next.url = target;
    if (Error e = redirectHeaders(s, next, req, via)) return RedirectError(req, e.Message());
    req = std::move(next);
  }
}

// Writes one request and its answer as a single block. The body is included only for answers
// without a success status; it is buffered and then rewound, so executeMethod can still read it
// afterwards.
Error Client::dumpHTTP(const settings& s, const http::Request& req, http::Response& resp, const WireTrace& wire) {
  std::string out = "---------START-HTTP---------\n";
  out += redactRequestHead(wire.request_head.empty() ? SynthesizedRequestHead(req) : wire.request_head);
  std::string response = wire.response_head.empty() ? SynthesizedResponseHead(resp) : wire.response_head;
  if (!IsSuccessStatus(resp.status_code)) {
    if (Error e = BufferBody(resp, maxErrorBodyBytes)) return e;
    auto* mem = static_cast<io::BytesReader*>(resp.body.get());
    Result<std::string> body = io::ReadAll(*mem);
    if (!body.ok()) return body.error();
    Result<int64_t> rewound = mem->Seek(0, io::Whence::kStart);
    if (!rewound.ok()) return rewound.error();
    response += *body;
  }
  // A head ends in an empty line. Cutting one CRLF leaves the line break after the last header, so
  // the end marker starts on its own line.
  if (response.ends_with("\r\n")) response.resize(response.size() - 2);
  out += response;
  out += "---------END-HTTP---------\n";
  std::ostream* os = s.traceOutput != nullptr ? s.traceOutput : &std::cout;
  // The block is written in one go under the client's trace lock, so concurrent requests of the
  // same client do not mix their lines.
  std::lock_guard<std::mutex> l(traceMu_);
  os->write(out.data(), static_cast<std::streamsize>(out.size()));
  os->flush();
  if (!*os) return Error::New("trace output: write failed");
  return Error();
}

// ---- The request loop ----

Result<requestMetadata> Client::objectRequest(std::string_view bucketName, std::string_view objectName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  requestMetadata m;
  m.bucketName = std::string(bucketName);
  m.objectName = std::string(objectName);
  return m;
}

// Runs the attempts until one is final. An error answer that is not retryable, or that remains
// when attempts run out, comes back as a response and not as an Error, so callers must check the
// status as well as ok() and close the body.
Result<http::Response> Client::executeMethod(const context::Context& ctx, std::string_view method,
                                             requestMetadata metadata) {
  const int maxRetry = MaxRetry.load();
  // The body is closed once, on every way out, never between attempts.
  struct CloseOnReturn {
    // Holds its own reference to the body and is set up before the MaxRetry check, so that early
    // return closes the body too.
    std::shared_ptr<io::Reader> body;
    ~CloseOnReturn() {
      if (auto* c = dynamic_cast<io::Closer*>(body.get())) {
        IgnoreError(c->Close(), "the request's outcome is already decided");
      }
    }
  } closer{metadata.contentBody};
  if (maxRetry <= 0) {
    return ErrInvalidArgument("MaxRetry must be at least 1 to send a request; it is " + std::to_string(maxRetry) +
                              ".");
  }

  int reqRetry = maxRetry;
  bool retryable = false;
  io::Seeker* seeker = nullptr;
  if (metadata.contentBody != nullptr) {
    retryable = isSeekableBody(*metadata.contentBody);
    if (retryable) seeker = dynamic_cast<io::Seeker*>(metadata.contentBody.get());
    // A body that cannot be rewound is partly consumed after one try and could not be sent again
    // in full, so it gets a single attempt.
    if (!retryable) reqRetry = 1;
  }

  // s refers into this object, so snap must live until the function returns. All attempts share
  // it, and setter calls made meanwhile do not affect them.
  const std::shared_ptr<const settings> snap = snapshotPtr();
  const settings& s = *snap;
  retryTimer timer(reqRetry, DefaultRetryUnit.load(), DefaultRetryCap.load(), 1.0, random_);
  std::optional<Result<http::Response>> last;
  for (;;) {
    retryTimer::Attempt attempt = timer.Next(ctx);
    if (attempt.err) {
      // The timer may stop the loop while the response of the previous attempt is still held; it
      // is closed here because the caller receives the error instead.
      if (last && last->ok()) closeResponse(last->value());
      return attempt.err;
    }
    // Number 0 means the attempts are used up. The previous outcome was kept open until now
    // because it may be the one to return.
    if (attempt.number == 0) break;
    if (last && last->ok()) closeResponse(last->value());
    last.reset();

    // Runs before the first attempt too, so a seekable body is sent from its start even if the
    // caller had already read part of it.
    if (seeker != nullptr) {
      Result<int64_t> pos = seeker->Seek(0, io::Whence::kStart);
      if (!pos.ok()) return pos.error();
    }

    // Built anew for each attempt, giving it a fresh signature, current credentials and another
    // look at the bucket's location.
    Result<http::Request> req = newRequest(s, method, metadata);
    if (!req.ok()) {
      if (isS3CodeRetryable(ToErrorResponse(req.error()).Code)) {
        last = req.error();
        continue;
      }
      return req.error();
    }
    // The context's metadata goes on after signing: never part of the signature.
    context::AppendDorvuMetaFromContext(ctx, &req->header.map());

    Result<http::Response> resp = do_(s, ctx, std::move(req.value()));
    if (!resp.ok()) {
      // A transport error is not retried once the context has ended, even if it is of a retryable
      // kind.
      if (isHTTPReqErrorRetryable(resp.error()) && !ctx.Done()) {
        last = resp.error();
        continue;
      }
      return resp.error();
    }
    if (IsSuccessStatus(resp->status_code)) return resp;

    if (Error e = BufferBody(*resp, maxErrorBodyBytes)) return e;
    // The cast relies on BufferBody having just succeeded. Parsing the error consumes the reader,
    // hence the rewind, which lets the caller read the error body again.
    auto* mem = static_cast<io::BytesReader*>(resp->body.get());
    ErrorResponse errResponse = ToErrorResponse(httpRespToErrorResponse(&*resp, metadata.bucketName, metadata.objectName));
    Result<int64_t> rewound = mem->Seek(0, io::Whence::kStart);
    if (!rewound.ok()) return rewound.error();

    // The server names the bucket's region when the signature used another one. This is acted on
    // only if neither the caller nor the settings fixed a region, and only to correct an entry
    // already in the cache, say "us-east-1" replaced by "eu-west-1". The retry uses up a normal
    // attempt, so with a body that cannot be rewound the error answer is returned.
    if (metadata.bucketLocation.empty() && s.region.empty() &&
        (errResponse.Code == "AuthorizationHeaderMalformed" || errResponse.Code == "InvalidRegion") &&
        !metadata.bucketName.empty() && !errResponse.Region.empty()) {
      if (bucketLocCache_.Get(metadata.bucketName).second) {
        bucketLocCache_.Set(metadata.bucketName, errResponse.Region);
        last = std::move(resp);
        continue;
      }
    }
    // Either sign is enough: a retryable S3 code in the body, or a retryable HTTP status when the
    // body holds no usable code.
    if (isS3CodeRetryable(errResponse.Code) || isHTTPStatusRetryable(resp->status_code)) {
      last = std::move(resp);
      continue;
    }
    return resp;
  }
  // last is empty here only if the timer reported no attempts on its first call.
  if (!last) return ErrInvalidArgument("No attempt was made.");
  return std::move(*last);
}

}  // namespace dorvu::s3
