// PutObjectOptions: the options of one upload (content headers, user
// metadata, encryption, storage class, progress sink, parallelism) and the
// HTTP headers they give.
//
// A plain value, copied by every upload; the progress sink it points at must
// accept concurrent reads (a parallel upload reads it from several threads).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/error.h"
#include "s3client/pkg/encrypt/server_side.h"
#include "s3client/pkg/http/header.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

struct PutObjectOptions {
  // User metadata (sent as X-Amz-Meta-<key>) and S3 or standard headers
  // (sent under their own name).
  std::map<std::string, std::string> UserMetadata;
  // Told the length of every block read from the body (never handed bytes
  // to write: its Read only observes).
  std::shared_ptr<io::Reader> Progress;
  std::string ContentType;  // empty: application/octet-stream
  std::string ContentEncoding;
  std::string ContentDisposition;
  std::string ContentLanguage;
  std::string CacheControl;
  std::shared_ptr<const encrypt::ServerSide> ServerSideEncryption;
  unsigned NumThreads = 0;  // parallel part uploads; 0: 4
  std::string StorageClass;
  std::string WebsiteRedirectLocation;

  int getNumThreads() const { return NumThreads > 0 ? static_cast<int>(NumThreads) : 4; }

  // The upload's headers.
  http::Header Header() const;
  // The user-metadata check: names that are header tokens and not standard,
  // encryption or storage-class headers; values without control bytes
  // (a horizontal tab allowed).
  Error validate() const;
};

}  // namespace dorvu::s3
