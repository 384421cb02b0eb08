#include "s3client/pkg/s3signer/request_signature_v4.h"

#include <map>
#include <vector>

#include "s3client/pkg/digest/digest.h"
#include "s3client/pkg/s3utils/utils.h"

namespace dorvu::s3::s3signer {
namespace {

constexpr std::string_view kServiceType = "s3";
constexpr std::string_view kScopeTerminator = "aws4_request";

bool IsUnreservedQueryByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void AppendQueryEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (IsUnreservedQueryByte(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Lower-cased names of the headers to sign, with their values.
using SignedHeaders = std::map<std::string, std::vector<std::string>>;

// The headers of `req` to sign, "host" included.
SignedHeaders HeadersToSign(const http::Request& req, const IgnoredHeaders& ignored) {
  SignedHeaders out;
  for (const auto& [name, values] : req.header) {
    std::string canonical = http::CanonicalHeaderKey(name);
    if (ignored.Contains(canonical) || canonical == "Host") continue;
    std::vector<std::string>& v = out[Lower(name)];
    v.insert(v.end(), values.begin(), values.end());
  }
  out["host"] = {getHostAddr(req)};
  return out;
}

// "name:value,value\n" per header.
std::string CanonicalHeadersOf(const SignedHeaders& headers) {
  std::string out;
  for (const auto& [name, values] : headers) {
    out += name;
    out.push_back(':');
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out.push_back(',');
      out += TrimAll(values[i]);
    }
    out.push_back('\n');
  }
  return out;
}

// The names, separated by ";".
std::string SignedHeadersOf(const SignedHeaders& headers) {
  std::string out;
  for (const auto& entry : headers) {
    if (!out.empty()) out.push_back(';');
    out += entry.first;
  }
  return out;
}

}  // namespace

const IgnoredHeaders kV4IgnoredHeaders{{"Authorization", "Content-Type", "Content-Length", "User-Agent"}, 4};
const IgnoredHeaders kIgnoredStreamingHeaders{{"Authorization", "User-Agent", "Content-Type", ""}, 3};

bool IgnoredHeaders::Contains(std::string_view canonical_name) const {
  for (size_t i = 0; i < count; ++i) {
    if (names[i] == canonical_name) return true;
  }
  return false;
}

std::string TrimAll(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool pending_blank = false;
  for (char c : value) {
    if (IsBlank(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.push_back(c);
  }
  return out;
}

std::string CanonicalQuery(const http::Values& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    for (const std::string& value : list) {
      if (!out.empty()) out.push_back('&');
      AppendQueryEscaped(out, key);
      out.push_back('=');
      AppendQueryEscaped(out, value);
    }
  }
  return out;
}

std::string getScope(std::string_view location, TimePoint t) {
  std::string out = DateStamp(t);
  out += "/";
  out += location;
  out += "/";
  out += kServiceType;
  out += "/";
  out += kScopeTerminator;
  return out;
}

std::string getSigningKey(std::string_view secret, std::string_view location, TimePoint t) {
  // The key changes once a day per secret and region: each thread keeps the
  // last one it derived, which spares four HMACs on almost every request.
  // The secret itself is not kept, only its digest.
  struct Last {
    std::string secret_digest, date, location, key;
  };
  thread_local Last last;
  std::string day = DateStamp(t);
  std::string secret_digest = digest::Sha256(secret);
  if (!last.key.empty() && last.secret_digest == secret_digest && last.date == day && last.location == location) {
    return last.key;
  }
  std::string date = digest::HmacSha256("AWS4" + std::string(secret), day);
  std::string region = digest::HmacSha256(date, location);
  std::string service = digest::HmacSha256(region, kServiceType);
  std::string key = digest::HmacSha256(service, kScopeTerminator);
  last = Last{std::move(secret_digest), std::move(day), std::string(location), key};
  return key;
}

std::string getSignature(std::string_view signing_key, std::string_view string_to_sign) {
  return digest::Hex(digest::HmacSha256(signing_key, string_to_sign));
}

std::string getHashedPayload(const http::Request& req) {
  std::string v = req.header.Get("X-Amz-Content-Sha256");
  return v.empty() ? std::string(kUnsignedPayload) : v;
}

std::string getHostAddr(const http::Request& req) { return req.host.empty() ? req.url.host : req.host; }

std::string getCanonicalHeaders(const http::Request& req, const IgnoredHeaders& ignored) {
  return CanonicalHeadersOf(HeadersToSign(req, ignored));
}

std::string getSignedHeaders(const http::Request& req, const IgnoredHeaders& ignored) {
  return SignedHeadersOf(HeadersToSign(req, ignored));
}

std::string getCanonicalRequest(http::Request& req, const IgnoredHeaders& ignored) {
  req.url.raw_query = CanonicalQuery(req.url.Query());
  std::string out = req.method;
  out.push_back('\n');
  out += s3utils::EncodePath(req.url.path);
  out.push_back('\n');
  out += req.url.raw_query;
  out.push_back('\n');
  const SignedHeaders headers = HeadersToSign(req, ignored);
  out += CanonicalHeadersOf(headers);
  out.push_back('\n');
  out += SignedHeadersOf(headers);
  out.push_back('\n');
  out += getHashedPayload(req);
  return out;
}

std::string getStringToSignV4(TimePoint t, std::string_view location, std::string_view canonical_request) {
  std::string out(kSignV4Algorithm);
  out.push_back('\n');
  out += Timestamp(t);
  out.push_back('\n');
  out += getScope(location, t);
  out.push_back('\n');
  out += digest::Sha256Hex(canonical_request);
  return out;
}

std::string GetCredential(std::string_view access_key, std::string_view location, TimePoint t) {
  return std::string(access_key) + "/" + getScope(location, t);
}

http::Request& SignV4(http::Request& req, std::string_view access_key, std::string_view secret_key,
                      std::string_view session_token, std::string_view location, const Clock& clock) {
  if (access_key.empty() || secret_key.empty()) return req;
  TimePoint t = clock.Now();
  req.header.Set("X-Amz-Date", Timestamp(t));
  if (!session_token.empty()) req.header.Set("X-Amz-Security-Token", std::string(session_token));

  std::string canonical = getCanonicalRequest(req, kV4IgnoredHeaders);
  std::string signature =
      getSignature(getSigningKey(secret_key, location, t), getStringToSignV4(t, location, canonical));
  std::string auth(kSignV4Algorithm);
  auth += " Credential=" + GetCredential(access_key, location, t);
  auth += ", SignedHeaders=" + getSignedHeaders(req, kV4IgnoredHeaders);
  auth += ", Signature=" + signature;
  req.header.Set("Authorization", std::move(auth));
  return req;
}

http::Request& PreSignV4(http::Request& req, std::string_view access_key, std::string_view secret_key,
                         std::string_view session_token, std::string_view location, int64_t expires,
                         const Clock& clock) {
  if (access_key.empty() || secret_key.empty()) return req;
  TimePoint t = clock.Now();
  http::Values query = req.url.Query();
  query["X-Amz-Algorithm"] = {std::string(kSignV4Algorithm)};
  query["X-Amz-Date"] = {Timestamp(t)};
  query["X-Amz-Expires"] = {std::to_string(expires)};
  query["X-Amz-SignedHeaders"] = {getSignedHeaders(req, kV4IgnoredHeaders)};
  query["X-Amz-Credential"] = {GetCredential(access_key, location, t)};
  if (!session_token.empty()) query["X-Amz-Security-Token"] = {std::string(session_token)};
  req.url.raw_query = CanonicalQuery(query);

  std::string canonical = getCanonicalRequest(req, kV4IgnoredHeaders);
  std::string signature =
      getSignature(getSigningKey(secret_key, location, t), getStringToSignV4(t, location, canonical));
  req.url.raw_query += "&X-Amz-Signature=" + signature;
  return req;
}

std::string PostPresignSignatureV4(std::string_view policy_base64, TimePoint t, std::string_view secret_key,
                                   std::string_view location) {
  return getSignature(getSigningKey(secret_key, location, t), policy_base64);
}

}  // namespace dorvu::s3::s3signer
