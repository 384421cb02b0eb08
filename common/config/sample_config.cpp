/*
 * Builds the initial configuration document as JSON text and provides the client secret that goes
 * into it. DexClientSecret takes the secret from the settings, or draws a new one from the
 * kernel's generator when none is set. Random bytes become base64 text through SecretText, and a
 * configured value has to pass IsSecretText, which accepts that same form. BuildSampleConfig then
 * places whatever secret it is given between the fixed parts of the document.
 */
#include "common/config/sample_config.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/buildinfo.h"

namespace dorvu::config {

// Starts empty; BuildSampleConfig returns its text and does not store it here.
std::string SampleConfig;

namespace {

// A JSON string's content, without its quotes.
std::string JsonStringContent(const std::string& s) {
  // The replace handler substitutes invalid UTF-8, where the default handler would throw.
  std::string quoted = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // For a"b the dump is "a\"b", six characters; dropping the outer two leaves a\"b, which fits
  // between the template's own quotes.
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

// The client secret is escaped on its way in, but the three update values are inserted as they
// are, so they must hold text that needs no JSON escaping.
std::string BuildSampleConfig(const std::string& client_secret) {
  using common::UpdateDefaultChannel;
  using common::UpdateDefaultPublicKey;
  using common::UpdateDefaultServerUrl;
  // The raw literals end at the first closing parenthesis followed by a quote, so the template
  // text must not contain that pair. The LibreOffice values equal those in setDefaultConfig, which
  // therefore has nothing to add to this document; a change to one belongs in the other too.
  return R"({
  "ports": {
    "nats": 4222
  },
  "frontend": {
    "secureHeaders": {
      "X-XSS-Protection": "1; mode=block"
    },
    "plugin": {
      "editor.libreoffice": {
        "LIBREOFFICE_HOST": "localhost",
        "LIBREOFFICE_PORT": "9980",
        "LIBREOFFICE_SSL": true
      }
    }
  },
  "services": {
    "varlo.grpc.config": {
      "dsn": "default"
    },
    "varlo.grpc.user": {
      "dsn": "default",
      "tables": {
        "tree": "idm_user_tree",
        "nodes": "idm_user_nodes",
        "roles": "idm_user_roles",
        "attributes": "idm_user_attributes"
      }
    },
    "varlo.grpc.mailer": {
      "queue": {
        "@value": "boltdb"
      },
      "sender": {
        "@value": "smtp",
        "host": "my.smtp.server",
        "password": "",
        "port": 465,
        "user": "name"
      }
    },
    "varlo.grpc.role": {
      "dsn": "default"
    },
    "varlo.grpc.workspace": {
      "dsn": "default"
    },
    "varlo.grpc.acl": {
      "dsn": "default"
    },
    "varlo.grpc.auth": {
      "dsn": "default",
      "dex": {
        "issuer": "http://127.0.0.1:5556/dex",
        "web": {
          "http": "0.0.0.0:5556"
        },
        "frontend": {
          "Dir": "idm/auth/web"
        },
        "logger": {
          "level": "debug",
          "format": "text"
        },
        "expiry": {
          "idTokens": "10m"
        },
        "oauth2": {
          "responseTypes": ["code", "token", "id_token"]
        },
        "staticClients": [
          {
            "id": "example-app",
            "redirectURIs": [
              "http://127.0.0.1:5555/callback"
            ],
            "name": "Example App",
            "secret": ")" + JsonStringContent(client_secret) + R"("
          }
        ],
        "connectors": [
          {
            "type": "varlo",
            "id": "varlo",
            "name": "Varlo Aggregation Connector",
            "config": {
              "varloconnectors": [
                {
                  "type": "varlo-api",
                  "name": "varloapi",
                  "id": 1
                }
              ]
            }
          }
        ]
      }
    },
    "varlo.grpc.tree": {
      "dsn": "default"
    },
    "varlo.grpc.meta": {
      "dsn": "default"
    },
    "varlo.thumbs_store": {
      "datasource": "default",
      "bucket": "thumbs"
    },
    "varlo.docstore-binaries": {
      "datasource": "default",
      "bucket": "binaries"
    },
    "varlo.versions-store": {
      "datasource": "default",
      "bucket": "versions"
    },
    "varlo.grpc.search": {
      "indexContent": false
    },
    "varlo.grpc.policy": {
      "dsn": "databaseParseTime"
    },
    "varlo.grpc.data-key": {
      "dsn": "default"
    },
    "varlo.grpc.user-key": {
      "dsn": "default"
    },
    "varlo.grpc.changes": {
      "dsn": "default"
    },
    "varlo.grpc.update": {
      "channel": ")" + UpdateDefaultChannel + R"(",
      "publicKey": ")" + UpdateDefaultPublicKey + R"(",
      "updateUrl": ")" + UpdateDefaultServerUrl + R"("
    },
    "varlo.grpc.user-meta": {
      "dsn": "default"
    },
    "varlo.grpc.tasks": {
      "fork": true
    }
  }
}
)";
}

Result<std::string> GenerateClientSecret() {
  // The kernel's generator: as strong as the crypto library's, without the
  // library's set-up (its providers and configuration file), which cost more
  // than everything else a short command does at start-up.
  unsigned char raw[18];
  // getrandom may deliver fewer bytes than asked, so the loop continues from `got` until the
  // buffer is full.
  for (size_t got = 0; got < sizeof raw;) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    // A signal interrupted the call before any byte arrived; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::New(std::string("cannot generate the identity client secret: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  // 18 bytes are six whole groups of three, giving 24 characters without padding, the length that
  // IsSecretText requires.
  return SecretText(raw, sizeof raw);
}

// Encodes as standard padded base64. Empty input gives empty text.
std::string SecretText(const unsigned char* data, size_t n) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 16, 17 and 18 bytes all give 24 characters.
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    // Packs up to three bytes into 24 bits and cuts them into four 6-bit indexes; absent bytes
    // count as zero. A single byte 0xFF gives indexes 63 and 48, then two pads: "/w==".
    uint32_t group = uint32_t{data[i]} << 16;
    if (i + 1 < n) group |= uint32_t{data[i + 1]} << 8;
    if (i + 2 < n) group |= data[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < n ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < n ? kAlphabet[group & 63] : '=');
  }
  return out;
}

// Checks the form only: 24 characters of base64, which stand for 16 to 18 bytes depending on the
// padding.
bool IsSecretText(const std::string& text) {
  if (text.size() != 24) return false;
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  // At most two "=" at the end were counted as padding, so a third one, or one further in, fails
  // the alphabet test.
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    const bool base64 =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!base64) return false;
  }
  return true;
}

Result<std::string> DexClientSecret(const Settings& settings) {
  std::string secret = settings.GetString(kDexClientSecretKey);
  // Each call without a configured secret draws a different one, so a caller that needs it again
  // must keep the result.
  if (secret.empty()) return GenerateClientSecret();
  // The value is not shown: it is a secret, whatever its shape.
  if (!IsSecretText(secret)) return Error::New(kBadSecretText);
  return secret;
}

}  // namespace dorvu::config
