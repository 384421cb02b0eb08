// AWS Signature Version 2 for S3 servers that do not know Version 4: the
// Authorization header (SignV2), the presigned URL query (PreSignV2) and the
// browser POST policy signature (PostPresignSignatureV2). HMAC-SHA1 over the
// method, Content-Md5, Content-Type, Date (or Expires), the canonical x-amz
// headers and the canonical resource, in standard Base64.
//
// The signers keep no state; they work on the given request's header table
// and URL in place and return it. Safe to call from any number of threads on
// different requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "s3client/pkg/http/header.h"
#include "s3client/pkg/s3signer/clock.h"

namespace dorvu::s3::s3signer {

// Adds Date (when the request has none) and Authorization "AWS key:signature".
// `virtual_host`: the bucket is named in the host, not in the path. Leaves the
// request untouched when a key is empty.
http::Request& SignV2(http::Request& req, std::string_view access_key, std::string_view secret_key,
                      bool virtual_host, const Clock& clock = SystemClock());

// Puts the access key, the expiry instant (now + `expires` seconds) and the
// signature into the URL's query. Leaves the request untouched when a key is
// empty.
http::Request& PreSignV2(http::Request& req, std::string_view access_key, std::string_view secret_key,
                         int64_t expires, bool virtual_host, const Clock& clock = SystemClock());

// Base64 of the HMAC-SHA1 of the Base64 policy text under the secret key.
std::string PostPresignSignatureV2(std::string_view policy_base64, std::string_view secret_key);

// The steps of the signature.
std::string stringToSignV2(const http::Request& req, bool virtual_host);
std::string preStringToSignV2(const http::Request& req, bool virtual_host);
void writeCanonicalizedHeaders(std::string& out, const http::Request& req);
void writeCanonicalizedResource(std::string& out, const http::Request& req, bool virtual_host);

}  // namespace dorvu::s3::s3signer
