// AWS Signature Version 4 for S3 requests: the Authorization header
// (SignV4), the presigned URL query (PreSignV4), the browser POST policy
// signature (PostPresignSignatureV4) and the credential text. The chunk-signed
// stream is in streaming_signature_v4.h.
//
// The signers keep no state; they work on the given request's header table
// and URL in place and return it. Safe to call from any number of threads on
// different requests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "s3client/pkg/http/header.h"
#include "s3client/pkg/s3signer/clock.h"

namespace dorvu::s3::s3signer {

inline constexpr std::string_view kSignV4Algorithm = "AWS4-HMAC-SHA256";
inline constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";
inline constexpr std::string_view kEmptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Adds X-Amz-Date, X-Amz-Security-Token (with a session token) and
// Authorization. Leaves the request untouched when a key is empty.
http::Request& SignV4(http::Request& req, std::string_view access_key, std::string_view secret_key,
                      std::string_view session_token, std::string_view location,
                      const Clock& clock = SystemClock());

// Puts the signature parameters into the URL's query, valid for `expires`
// seconds. Leaves the request untouched when a key is empty.
http::Request& PreSignV4(http::Request& req, std::string_view access_key, std::string_view secret_key,
                         std::string_view session_token, std::string_view location, int64_t expires,
                         const Clock& clock = SystemClock());

// Lower-case hex HMAC-SHA256 of the Base64 policy under the signing key of
// the secret, location and the time's date.
std::string PostPresignSignatureV4(std::string_view policy_base64, TimePoint t, std::string_view secret_key,
                                   std::string_view location);

// access key "/" date "/" location "/s3/aws4_request".
std::string GetCredential(std::string_view access_key, std::string_view location, TimePoint t);

// The steps of the signature, shared with the streaming signer.
// Header names (in canonical capitalisation) that are left out of signing.
struct IgnoredHeaders {
  std::array<std::string_view, 4> names;
  size_t count;
  bool Contains(std::string_view canonical_name) const;
};
extern const IgnoredHeaders kV4IgnoredHeaders;         // Authorization, Content-Type, Content-Length, User-Agent
extern const IgnoredHeaders kIgnoredStreamingHeaders;  // Authorization, User-Agent, Content-Type

std::string getScope(std::string_view location, TimePoint t);
std::string getSigningKey(std::string_view secret, std::string_view location, TimePoint t);
std::string getSignature(std::string_view signing_key, std::string_view string_to_sign);
std::string getHashedPayload(const http::Request& req);
std::string getHostAddr(const http::Request& req);
std::string getCanonicalHeaders(const http::Request& req, const IgnoredHeaders& ignored);
std::string getSignedHeaders(const http::Request& req, const IgnoredHeaders& ignored);
// Also rewrites the URL's raw query into the canonical query it signs.
std::string getCanonicalRequest(http::Request& req, const IgnoredHeaders& ignored);
std::string getStringToSignV4(TimePoint t, std::string_view location, std::string_view canonical_request);

// A query table in canonical form: keys ascending by bytes, only ASCII
// letters, digits, "-", "_", "." and "~" left unescaped.
std::string CanonicalQuery(const http::Values& values);
// A header value as it is signed: blanks trimmed at both ends, inner runs of
// blanks collapsed to one space.
std::string TrimAll(std::string_view value);

}  // namespace dorvu::s3::s3signer
