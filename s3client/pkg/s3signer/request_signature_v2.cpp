#include "s3client/pkg/s3signer/request_signature_v2.h"

#include <map>
#include <vector>

#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/s3signer/request_signature_v4.h"
#include "s3client/pkg/s3utils/utils.h"

namespace dorvu::s3::s3signer {
namespace {

constexpr std::string_view kSignV2Algorithm = "AWS";

// Sub-resources that enter the canonical resource, in ascending byte order.
constexpr std::string_view kResourceList[] = {
    "acl",
    "delete",
    "lifecycle",
    "location",
    "logging",
    "notification",
    "partNumber",
    "policy",
    "requestPayment",
    "response-cache-control",
    "response-content-disposition",
    "response-content-encoding",
    "response-content-language",
    "response-content-type",
    "response-expires",
    "torrent",
    "uploadId",
    "uploads",
    "versionId",
    "versioning",
    "versions",
    "website",
};

std::string Sign(std::string_view secret_key, std::string_view string_to_sign) {
  return digest::Base64(digest::HmacSha1(secret_key, string_to_sign));
}

// The string to sign with the date-like header `date_name` ("Date" for a
// header signature, "Expires" for a presigned URL).
std::string buildStringToSign(const http::Request& req, bool virtual_host, std::string_view date_name) {
  std::string out = req.method;
  out += '\n';
  out += req.header.Get("Content-Md5");
  out += '\n';
  out += req.header.Get("Content-Type");
  out += '\n';
  out += req.header.Get(date_name);
  out += '\n';
  writeCanonicalizedHeaders(out, req);
  writeCanonicalizedResource(out, req, virtual_host);
  return out;
}

}  // namespace

void writeCanonicalizedHeaders(std::string& out, const http::Request& req) {
  std::map<std::string, const std::vector<std::string>*> amz;
  for (const auto& [name, values] : req.header) {
    std::string lower = name;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower.rfind("x-amz", 0) == 0) amz[std::move(lower)] = &values;
  }
  for (const auto& [name, values] : amz) {
    out += name;
    out += ':';
    for (size_t i = 0; i < values->size(); ++i) {
      if (i > 0) out += ',';
      out += (*values)[i];
    }
    out += '\n';
  }
}

void writeCanonicalizedResource(std::string& out, const http::Request& req, bool virtual_host) {
  // encodeURL2Path
  std::string host = getHostAddr(req);
  if (size_t dot = host.find('.'); virtual_host && dot != std::string::npos) {
    out += s3utils::EncodePath("/" + host.substr(0, dot) + req.url.path);
  } else {
    out += s3utils::EncodePath(req.url.path);
  }
  if (req.url.raw_query.empty()) return;
  http::Values query = http::ParseQuery(req.url.raw_query).values;
  bool first = true;
  for (std::string_view resource : kResourceList) {
    auto it = query.find(std::string(resource));
    if (it == query.end() || it->second.empty()) continue;
    out += first ? '?' : '&';
    first = false;
    out += resource;
    if (!it->second.front().empty()) {
      out += '=';
      out += it->second.front();
    }
  }
}

std::string stringToSignV2(const http::Request& req, bool virtual_host) {
  return buildStringToSign(req, virtual_host, "Date");
}

std::string preStringToSignV2(const http::Request& req, bool virtual_host) {
  return buildStringToSign(req, virtual_host, "Expires");
}

http::Request& SignV2(http::Request& req, std::string_view access_key, std::string_view secret_key,
                      bool virtual_host, const Clock& clock) {
  if (access_key.empty() || secret_key.empty()) return req;
  if (req.header.Get("Date").empty()) req.header.Set("Date", HttpDate(clock.Now()));
  std::string signature = Sign(secret_key, stringToSignV2(req, virtual_host));
  std::string auth(kSignV2Algorithm);
  auth += ' ';
  auth += access_key;
  auth += ':';
  auth += signature;
  req.header.Set("Authorization", std::move(auth));
  return req;
}

http::Request& PreSignV2(http::Request& req, std::string_view access_key, std::string_view secret_key,
                         int64_t expires, bool virtual_host, const Clock& clock) {
  if (access_key.empty() || secret_key.empty()) return req;
  const std::string expires_at = std::to_string(UnixSeconds(clock.Now()) + expires);
  if (req.header.Get("Expires").empty()) req.header.Set("Expires", expires_at);
  std::string signature = Sign(secret_key, preStringToSignV2(req, virtual_host));

  static const std::string kGoogleMark = "." + std::string(s3utils::kGoogleHost);
  http::Values query = req.url.Query();
  const bool google = getHostAddr(req).find(kGoogleMark) != std::string::npos;
  query[google ? "GoogleAccessId" : "AWSAccessKeyId"] = {std::string(access_key)};
  query["Expires"] = {expires_at};
  req.url.raw_query = s3utils::QueryEncode(query) + "&Signature=" + s3utils::EncodePath(signature);
  return req;
}

std::string PostPresignSignatureV2(std::string_view policy_base64, std::string_view secret_key) {
  return Sign(secret_key, policy_base64);
}

}  // namespace dorvu::s3::s3signer
