/*
 * Classifies signature types and serves signing keys through a cache in front of a provider. Get,
 * Expire and IsExpired each take the mutex before reaching the refresh flag, while the private
 * isExpired expects its caller to hold it. The New functions wrap a provider in that cache, the
 * static ones building it from fixed keys.
 */
#include "s3client/pkg/credentials/credentials.h"

namespace dorvu::s3::credentials {

bool IsV2(SignatureType t) { return t == SignatureV2; }
bool IsV4(SignatureType t) { return t == SignatureDefault || t == SignatureV4; }
bool IsStreamingV4(SignatureType t) { return t == SignatureV4Streaming; }
bool IsAnonymous(SignatureType t) { return t == SignatureAnonymous; }

std::string String(SignatureType t) {
  switch (t) {
    case SignatureV2: return "S3v2";
    case SignatureDefault:
    case SignatureV4: return "S3v4";
    case SignatureV4Streaming: return "S3v4Streaming";
    default: return "Anonymous";
  }
}

Result<Value> Static::Retrieve() {
  // One missing key is enough: with "AK" and no secret, the session token and requested signer
  // type are dropped too.
  if (value_.AccessKeyID.empty() || value_.SecretAccessKey.empty()) {
    Value anonymous;
    anonymous.SignerType = SignatureAnonymous;
    return anonymous;
  }
  return value_;
}

// Without a provider the flag alone decides, and Get never clears it then.
bool Credentials::isExpired() const { return force_refresh_ || (provider_ != nullptr && provider_->IsExpired()); }

Result<Value> Credentials::Get() {
  std::lock_guard<std::mutex> lock(mu_);
  if (isExpired()) {
    if (provider_ == nullptr) return Error::New("credentials: no provider");
    // Runs under the lock, so threads arriving meanwhile wait. The provider must not call back
    // into this object, as the mutex is not recursive.
    Result<Value> v = provider_->Retrieve();
    if (!v.ok()) return v.error();
    creds_ = std::move(v).value();
    // Reached only on success; both error returns above leave the flag as it was.
    force_refresh_ = false;
  }
  return creds_;
}

void Credentials::Expire() {
  std::lock_guard<std::mutex> lock(mu_);
  force_refresh_ = true;
}

bool Credentials::IsExpired() {
  std::lock_guard<std::mutex> lock(mu_);
  return isExpired();
}

std::shared_ptr<Credentials> New(std::shared_ptr<Provider> provider) {
  return std::make_shared<Credentials>(std::move(provider));
}

std::shared_ptr<Credentials> NewStatic(std::string access_key, std::string secret_key, std::string session_token,
                                       SignatureType signer_type) {
  return New(std::make_shared<Static>(
      Value{std::move(access_key), std::move(secret_key), std::move(session_token), signer_type}));
}

std::shared_ptr<Credentials> NewStaticV4(std::string access_key, std::string secret_key, std::string session_token) {
  return NewStatic(std::move(access_key), std::move(secret_key), std::move(session_token), SignatureV4);
}

}  // namespace dorvu::s3::credentials
