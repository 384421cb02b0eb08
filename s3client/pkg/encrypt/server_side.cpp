#include "s3client/pkg/encrypt/server_side.h"

#include <array>
#include <cstring>

#include "s3client/pkg/digest/digest.h"

namespace dorvu::s3::encrypt {
namespace {

using Key = std::array<char, kSSECKeySize>;

void MarshalKey(http::Header& h, const Key& key, std::string_view prefix) {
  std::string_view k(key.data(), key.size());
  std::string p(prefix);
  h.Set(p + "-Algorithm", "AES256");
  h.Set(p + "-Key", digest::Base64(k));
  h.Set(p + "-Key-Md5", digest::Base64(digest::Md5(k)));
}

class Ssec final : public ServerSide {
 public:
  explicit Ssec(const Key& key) : key_(key) {}
  void Marshal(http::Header& h) const override {
    MarshalKey(h, key_, "X-Amz-Server-Side-Encryption-Customer");
  }
  encrypt::Type Type() const override { return SSEC; }
  const Key& key() const { return key_; }

 private:
  Key key_;
};

class SsecCopy final : public ServerSide {
 public:
  explicit SsecCopy(const Key& key) : key_(key) {}
  void Marshal(http::Header& h) const override {
    MarshalKey(h, key_, "X-Amz-Copy-Source-Server-Side-Encryption-Customer");
  }
  encrypt::Type Type() const override { return SSEC; }
  const Key& key() const { return key_; }

 private:
  Key key_;
};

}  // namespace

Result<std::shared_ptr<const ServerSide>> NewSSEC(std::string_view key) {
  if (key.size() != kSSECKeySize) {
    return Error::New("encrypt: an SSE-C key must be 32 bytes, not " + std::to_string(key.size()));
  }
  Key k;
  std::memcpy(k.data(), key.data(), k.size());
  return std::shared_ptr<const ServerSide>(std::make_shared<const Ssec>(k));
}

std::shared_ptr<const ServerSide> SSE(std::shared_ptr<const ServerSide> sse) {
  if (sse == nullptr || sse->Type() != SSEC) return sse;
  if (const auto* copy = dynamic_cast<const SsecCopy*>(sse.get())) return std::make_shared<const Ssec>(copy->key());
  return sse;
}

std::shared_ptr<const ServerSide> SSECopy(std::shared_ptr<const ServerSide> sse) {
  if (sse == nullptr || sse->Type() != SSEC) return sse;
  if (const auto* own = dynamic_cast<const Ssec*>(sse.get())) return std::make_shared<const SsecCopy>(own->key());
  return sse;
}

}  // namespace dorvu::s3::encrypt
