/*
 * Finds the region of a bucket: from the client's own setting, then the cache, and last by a
 * signed GET to the server, whose answer is decoded and cached. The request is built and signed
 * here and does not go through newRequest.
 */
#include <algorithm>

#include "s3client/api.h"
#include "s3client/api_internal.h"
#include "s3client/pkg/s3signer/request_signature_v2.h"
#include "s3client/pkg/s3signer/request_signature_v4.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// The bucket name as a cleaned slash-separated path ("a//b/../c" -> "a/c").
std::string CleanPath(std::string_view p) {
  // Works as a stack: ".." removes the part before it, or nothing at the start, so "../a" gives
  // "a".
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    size_t slash = p.find('/');
    std::string_view part = p.substr(0, slash);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += "/";
    out += part;
  }
  return out;
}

}  // namespace

Result<std::string> Client::GetBucketLocation(std::string_view bucketName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  return getBucketLocation(bucketName);
}

Result<std::string> Client::getBucketLocation(std::string_view bucketName) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  std::string region = Region();
  // A region set on the client holds for all its buckets, so neither cache nor server is asked.
  if (!region.empty()) return region;
  if (auto [location, found] = bucketLocCache_.Get(bucketName); found) return location;

  Result<http::Request> req = getBucketLocationRequest(bucketName);
  if (!req.ok()) return req.error();
  Result<http::Response> resp = do_(context::Background(), std::move(req.value()));
  if (!resp.ok()) return resp.error();
  Result<std::string> location = processBucketLocationResponse(*resp, bucketName);
  // Only after the answer is decoded, since decoding reads the body.
  closeResponse(*resp);
  if (!location.ok()) return location.error();
  // Failures are not cached, so the next call asks again. The "us-east-1" taken for AccessDenied
  // is a success here and is kept.
  bucketLocCache_.Set(bucketName, *location);
  return location;
}

Result<http::Request> Client::getBucketLocationRequest(std::string_view bucketName) {
  settings s = snapshot();
  http::Request req;
  req.method = "GET";
  req.url.scheme = s.endpointURL.scheme;
  req.url.host = s.endpointURL.host;
  // The bucket stays in the path whatever the lookup style.
  req.url.path = "/" + CleanPath(bucketName) + "/";
  req.url.raw_query = "location=";
  setUserAgent(s, req);

  Result<credentials::Value> creds = credsProvider_->Get();
  if (!creds.ok()) return creds.error();
  const credentials::Value& v = *creds;
  switch (signerType(s, v)) {
    case credentials::SignatureAnonymous:
      return req;
    case credentials::SignatureV2:
      s3signer::SignV2(req, v.AccessKeyID, v.SecretAccessKey, false);
      return req;
    default:
      break;
  }
  // Set before signing, so that the signature covers it.
  req.header.Set("X-Amz-Content-Sha256", std::string(s.secure ? unsignedPayload : emptySHA256Hex));
  // The bucket's region is still unknown, so the signature names a fixed one.
  s3signer::SignV4(req, v.AccessKeyID, v.SecretAccessKey, v.SessionToken, "us-east-1");
  return req;
}

Result<std::string> processBucketLocationResponse(http::Response& resp, std::string_view bucketName) {
  if (resp.status_code != 200) {
    Error err = httpRespToErrorResponse(&resp, bucketName, "");
    if (ToErrorResponse(err).Code == "AccessDenied") return std::string("us-east-1");
    return err;
  }
  std::string location;
  if (resp.body == nullptr) return Error::New("EOF");
  if (Error e = xmlDecoder(*resp.body, location)) {
    // An empty body gives the same "EOF" error as a missing one.
    if (IsEof(e)) return Error::New("EOF");
    return e;
  }
  if (location.empty()) return std::string("us-east-1");
  if (location == "EU") return std::string("eu-west-1");
  return location;
}

}  // namespace dorvu::s3
