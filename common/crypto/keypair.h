// Elliptic curves for key pairs, by name ("p224" ... "p521"; the empty name is
// the default, P-521). Read-only table; thread-safe.
#pragma once

#include <map>
#include <string>

namespace dorvu::crypto {

// OpenSSL curve identifiers (NIDs) by name.
const std::map<std::string, int>& keyPairAlgs();

}  // namespace dorvu::crypto
