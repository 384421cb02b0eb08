// Access credentials of the S3 client: the signature types, one set of
// credential values, the contract of a credentials source (`Provider`), the
// static source and `Credentials`, the cache that every request asks for the
// values to sign with.
//
// `Credentials` is safe to share between threads: each operation holds its
// lock for its whole run and Get hands out copies. `Static` never changes
// after construction. A Provider of your own must be safe to call under the
// cache's lock (the cache never calls it from two threads at once).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/error.h"

namespace dorvu::s3::credentials {

enum class SignatureType : int {
  SignatureDefault = 0,  // signed like Version 4
  SignatureV4 = 1,
  SignatureV2 = 2,
  SignatureV4Streaming = 3,
  SignatureAnonymous = 4,
};
using enum SignatureType;

bool IsV2(SignatureType t);
bool IsV4(SignatureType t);  // SignatureDefault and SignatureV4
bool IsStreamingV4(SignatureType t);
bool IsAnonymous(SignatureType t);
// "S3v2", "S3v4" (0 and 1), "S3v4Streaming", and "Anonymous" for every other value.
std::string String(SignatureType t);

struct Value {
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  SignatureType SignerType = SignatureDefault;

  bool operator==(const Value&) const = default;
};

class Provider {
 public:
  virtual ~Provider() = default;
  // True when the values given last must be fetched again.
  virtual bool IsExpired() = 0;
  virtual Result<Value> Retrieve() = 0;
};

// A source holding one set of values. Empty keys give anonymous values.
class Static final : public Provider {
 public:
  explicit Static(Value v) : value_(std::move(v)) {}
  bool IsExpired() override { return false; }
  Result<Value> Retrieve() override;

 private:
  const Value value_;
};

class Credentials {
 public:
  explicit Credentials(std::shared_ptr<Provider> provider) : provider_(std::move(provider)) {}
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  // A copy of the cached values, refreshed from the provider when needed. A
  // provider error is returned and leaves the cache as it was, so the next
  // Get retrieves again.
  Result<Value> Get();
  // The next Get retrieves again.
  void Expire();
  bool IsExpired();

 private:
  bool isExpired() const;  // under the lock

  std::mutex mu_;
  Value creds_;
  bool force_refresh_ = true;
  std::shared_ptr<Provider> provider_;
};

std::shared_ptr<Credentials> New(std::shared_ptr<Provider> provider);
std::shared_ptr<Credentials> NewStatic(std::string access_key, std::string secret_key, std::string session_token,
                                       SignatureType signer_type);
std::shared_ptr<Credentials> NewStaticV4(std::string access_key, std::string secret_key, std::string session_token);

}  // namespace dorvu::s3::credentials
