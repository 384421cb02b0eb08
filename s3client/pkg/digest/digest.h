// Digests (SHA-256, MD5), HMACs (SHA-256, SHA-1) and the hexadecimal and
// standard Base64 encodings that the S3 client signs and checks with.
//
// Pure functions over OpenSSL; safe to call from any number of threads.
// Digest results are raw bytes held in a std::string.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/protoutil/base64.h"

namespace dorvu::s3::digest {

std::string Sha256(std::string_view data);
std::string Md5(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
std::string HmacSha1(std::string_view key, std::string_view data);

// Lower-case hexadecimal of the bytes.
std::string Hex(std::string_view bytes);
// Standard Base64 with "=" padding and no line breaks.
inline std::string Base64(std::string_view bytes) { return protoutil::Base64Encode(bytes); }

// A running digest: Write any number of times, then Sum once. One thread at a time.
class Hasher {
 public:
  virtual ~Hasher() = default;
  virtual void Write(std::string_view data) = 0;
  // The digest of everything written (raw bytes); the state is finished.
  virtual std::string Sum() = 0;
};
std::unique_ptr<Hasher> NewMd5();
std::unique_ptr<Hasher> NewSha256();

// Shorthands: lower-case hex SHA-256, Base64 MD5.
inline std::string Sha256Hex(std::string_view data) { return Hex(Sha256(data)); }
inline std::string Md5Base64(std::string_view data) { return Base64(Md5(data)); }

}  // namespace dorvu::s3::digest
