/*
 * Holds a 32-byte customer key and writes it into request headers under one of two name prefixes,
 * depending on the key's role. NewSSEC makes a key for the request's own object; SSE and SSECopy
 * both go through InRole, which returns the same object or builds a new one for the other role.
 */
#include "s3client/pkg/encrypt/server_side.h"

#include <array>
#include <cstring>

#include "s3client/pkg/digest/digest.h"

namespace dorvu::s3::encrypt {
namespace {

using Key = std::array<char, kSSECKeySize>;

// A customer key in one of its two roles: the request's own object, or the
// source object of a server-side copy.
class CustomerKey final : public ServerSide {
 public:
  CustomerKey(const Key& key, bool copy_source) : key_(key), copy_source_(copy_source) {}

  void Marshal(http::Header& h) const override {
    const std::string prefix = copy_source_ ? "X-Amz-Copy-Source-Server-Side-Encryption-Customer"
                                            : "X-Amz-Server-Side-Encryption-Customer";
    std::string_view k(key_.data(), key_.size());
    h.Set(prefix + "-Algorithm", "AES256");
    h.Set(prefix + "-Key", digest::Base64(k));
    // The MD5 is taken over the 32 raw key bytes, not over their Base64 text.
    h.Set(prefix + "-Key-Md5", digest::Md5Base64(k));
  }
  encrypt::Type Type() const override { return SSEC; }

  const Key& key() const { return key_; }
  bool copy_source() const { return copy_source_; }

 private:
  Key key_;
  bool copy_source_;
};

// The same key in the wanted role; other descriptions unchanged.
std::shared_ptr<const ServerSide> InRole(std::shared_ptr<const ServerSide> sse, bool copy_source) {
  if (sse == nullptr || sse->Type() != SSEC) return sse;
  const auto* ck = dynamic_cast<const CustomerKey*>(sse.get());
  // Already in the wanted role, or not a CustomerKey at all: the caller gets the same pointer
  // back.
  if (ck == nullptr || ck->copy_source() == copy_source) return sse;
  // A new object is made because the given one is const and may be shared by other requests.
  return std::make_shared<const CustomerKey>(ck->key(), copy_source);
}

}  // namespace

Result<std::shared_ptr<const ServerSide>> NewSSEC(std::string_view key) {
  if (key.size() != kSSECKeySize) {
    // The message gives only the length, keeping key bytes out of errors.
    return Error::New("encrypt: an SSE-C key must be 32 bytes, not " + std::to_string(key.size()));
  }
  Key k;
  // The bytes are copied, so the caller's buffer need not outlive the description. The length
  // check above keeps this read in bounds.
  std::memcpy(k.data(), key.data(), k.size());
  return std::shared_ptr<const ServerSide>(std::make_shared<const CustomerKey>(k, false));
}

std::shared_ptr<const ServerSide> SSE(std::shared_ptr<const ServerSide> sse) { return InRole(std::move(sse), false); }

std::shared_ptr<const ServerSide> SSECopy(std::shared_ptr<const ServerSide> sse) {
  return InRole(std::move(sse), true);
}

}  // namespace dorvu::s3::encrypt
