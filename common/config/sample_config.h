// The default configuration document that a new installation of the platform
// starts from, and the identity provider's static client secret that goes
// into it.
//
// SampleConfig is built once by Startup(), on the main thread, and read-only
// afterwards. The other functions are safe from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "common/config/settings.h"
#include "common/error.h"

namespace dorvu::config {

// The default document, set by Startup().
extern std::string SampleConfig;

// The setting that holds the secret of the identity provider's example client
// (environment variable VARLO_DEX_CLIENT_SECRET). The deployment supplies it:
// the source carries no built-in secret.
inline constexpr const char* kDexClientSecretKey = "dex_client_secret";

// The default document with the given client secret, written as a JSON string
// (escaped as needed). The update channel, public key and server URL of the
// build information are put in as they are.
std::string BuildSampleConfig(const std::string& client_secret);

// A fresh secret: 18 random bytes in Base64, 24 characters.
Result<std::string> GenerateClientSecret();

// The text of a secret's bytes: Base64 with the standard alphabet and "="
// padding.
std::string SecretText(const unsigned char* data, size_t n);

// Whether `text` is a secret's text: 24 characters of the standard Base64
// alphabet, the last one or two of which may be "=" padding.
bool IsSecretText(const std::string& text);

// The error of a set secret that is not a secret's text.
inline constexpr const char* kBadSecretText =
    "VARLO_DEX_CLIENT_SECRET must be 24 Base64 characters (the secret of the identity provider's client)";

// The secret from the setting, else a freshly generated one. A set secret
// that is not a secret's text is an error, which does not show it.
Result<std::string> DexClientSecret(const Settings& settings);

}  // namespace dorvu::config
