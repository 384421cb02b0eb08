/*
 * Builds the curve table once, on first use, and never frees it, so the reference stays valid
 * during process exit.
 */
#include "common/crypto/keypair.h"

#include <openssl/obj_mac.h>

namespace dorvu::crypto {

const std::map<std::string, int>& keyPairAlgs() {
  static const auto* algs = new std::map<std::string, int>{
      {"", NID_secp521r1},
      {"p224", NID_secp224r1},
      {"p256", NID_X9_62_prime256v1},
      {"p384", NID_secp384r1},
      {"p521", NID_secp521r1},
  };
  return *algs;
}

}  // namespace dorvu::crypto
