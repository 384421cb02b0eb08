// requestMetadata: the description of one S3 request as every operation hands
// it to the request pipeline (Client::executeMethod). A plain value record,
// passed by value; the body stream it points at is read by one request at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "s3client/pkg/http/header.h"
#include "s3client/pkg/http/url.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

struct requestMetadata {
  // Build a presigned URL instead of a signed request (only with expires != 0).
  bool presignURL = false;

  std::string bucketName;  // empty: a service-level request
  std::string objectName;  // empty: a bucket-level request
  http::Values queryValues;
  http::Header customHeader;  // only the first value of each name is sent

  int64_t expires = 0;  // seconds; lifetime of a presigned URL

  std::string bucketLocation;  // region to sign for; empty: resolved by the pipeline

  // The request body. It may also be an io::Seeker (then a failed attempt is
  // replayed from offset 0) and an io::Closer (closed once, when executeMethod
  // returns).
  std::shared_ptr<io::Reader> contentBody;
  int64_t contentLength = 0;  // 0: no body; negative: unknown, sent chunked
  std::string contentMD5Base64;  // "Content-Md5" when not empty
  std::string contentSHA256Hex;  // payload digest for Version 4; empty: UNSIGNED-PAYLOAD
};

}  // namespace dorvu::s3
