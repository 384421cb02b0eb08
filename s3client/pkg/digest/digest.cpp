/*
 * Computes one-shot digests, HMACs and running digests through OpenSSL's EVP interface. One-shot
 * calls go through DigestInto, which restarts the calling thread's own context, whereas an
 * EvpHasher owns a context for its whole life. Algorithm handles are shared by all threads and set
 * up on first use. A failed one-shot digest travels as length 0 and reaches the caller as an empty
 * string.
 */
#include "s3client/pkg/digest/digest.h"

#include <openssl/evp.h>
#include <openssl/crypto.h>

#include <cstring>

namespace dorvu::s3::digest {
namespace {

// Digest algorithms fetched once: OpenSSL 3 looks an algorithm up (under a
// process-wide lock) on every use of EVP_sha256() and friends, which costs
// more than hashing a request's few hundred bytes.
const EVP_MD* Fetched(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md;  // kept for the life of the process
}
const EVP_MD* Sha256Md() {
  // Initialisation of a function-local static runs once even when several threads arrive together,
  // so the fetch is not repeated.
  static const EVP_MD* md = Fetched("SHA256");
  return md;
}
const EVP_MD* Md5Md() {
  static const EVP_MD* md = Fetched("MD5");
  return md;
}
const EVP_MD* Sha1Md() {
  static const EVP_MD* md = Fetched("SHA1");
  return md;
}

// One digest context per thread, reused for every one-shot digest.
struct ThreadCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~ThreadCtx() { EVP_MD_CTX_free(ctx); }
};
EVP_MD_CTX* Ctx() {
  // Built on a thread's first digest and freed when that thread ends. Since the context is shared
  // within the thread, one digest must be finished before the next starts.
  thread_local ThreadCtx c;
  return c.ctx;
}

// Digest of the concatenation of up to two pieces.
size_t DigestInto(const EVP_MD* md, std::string_view a, std::string_view b, unsigned char* out) {
  EVP_MD_CTX* ctx = Ctx();
  unsigned int len = 0;
  // Initialising again discards whatever the previous digest left in the context. The second piece
  // is skipped when empty, which is how single-piece callers use this function.
  if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, a.data(), a.size()) != 1 ||
      (!b.empty() && EVP_DigestUpdate(ctx, b.data(), b.size()) != 1) || EVP_DigestFinal_ex(ctx, out, &len) != 1) {
    return 0;
  }
  return len;
}

std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = DigestInto(md, data, {}, out);
  return std::string(reinterpret_cast<const char*>(out), len);
}

// HMAC (RFC 2104) over a 64-byte block digest (SHA-256, SHA-1).
std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  constexpr size_t kBlock = 64;
  // Zero-filled, so a key shorter than the block is already padded as HMAC requires.
  unsigned char k[kBlock] = {};
  // A 131-byte key is replaced by its digest, 32 bytes for SHA-256 or 20 for SHA-1, and the rest
  // stays zero. A key of exactly 64 bytes is copied whole.
  if (key.size() > kBlock) {
    if (DigestInto(md, key, {}, k) == 0) return std::string();
  } else {
    std::memcpy(k, key.data(), key.size());
  }
  unsigned char pad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) pad[i] = k[i] ^ 0x36;
  unsigned char inner[EVP_MAX_MD_SIZE];
  // Passing pad and message as two pieces avoids joining them in a new buffer. This digest must be
  // complete before pad is rewritten for the outer pass.
  size_t inner_len = DigestInto(md, std::string_view(reinterpret_cast<char*>(pad), kBlock), data, inner);
  if (inner_len == 0) return std::string();
  for (size_t i = 0; i < kBlock; ++i) pad[i] = k[i] ^ 0x5c;
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = DigestInto(md, std::string_view(reinterpret_cast<char*>(pad), kBlock),
                          std::string_view(reinterpret_cast<char*>(inner), inner_len), out);
  // A plain memset could be dropped by the compiler, because the buffers are not read again.
  OPENSSL_cleanse(k, sizeof k);
  OPENSSL_cleanse(pad, sizeof pad);
  return std::string(reinterpret_cast<const char*>(out), len);
}

// Keeps its own context, so several hashers can be interleaved on one thread, and with one-shot
// digests, without disturbing each other.
class EvpHasher final : public Hasher {
 public:
  explicit EvpHasher(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, md, nullptr); }
  ~EvpHasher() override { EVP_MD_CTX_free(ctx_); }
  EvpHasher(const EvpHasher&) = delete;
  EvpHasher& operator=(const EvpHasher&) = delete;
  void Write(std::string_view data) override { EVP_DigestUpdate(ctx_, data.data(), data.size()); }
  std::string Sum() override {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, out, &len) != 1) return std::string();
    return std::string(reinterpret_cast<const char*>(out), len);
  }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace

std::unique_ptr<Hasher> NewMd5() { return std::make_unique<EvpHasher>(Md5Md()); }
std::unique_ptr<Hasher> NewSha256() { return std::make_unique<EvpHasher>(Sha256Md()); }

std::string Sha256(std::string_view data) { return Digest(Sha256Md(), data); }
std::string Md5(std::string_view data) { return Digest(Md5Md(), data); }
std::string HmacSha256(std::string_view key, std::string_view data) { return Hmac(Sha256Md(), key, data); }
std::string HmacSha1(std::string_view key, std::string_view data) { return Hmac(Sha1Md(), key, data); }

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast, a byte such as 0xfb could be negative where char is signed and index
    // before the table. As unsigned it gives 15 and 11, written "fb".
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0xf];
  }
  return out;
}

}  // namespace dorvu::s3::digest
