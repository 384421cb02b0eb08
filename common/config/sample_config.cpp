#include "common/config/sample_config.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "common/buildinfo.h"

namespace dorvu::config {

std::string SampleConfig;

namespace {

// A JSON string's content, without its quotes.
std::string JsonStringContent(const std::string& s) {
  std::string quoted = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string BuildSampleConfig(const std::string& client_secret) {
  using common::UpdateDefaultChannel;
  using common::UpdateDefaultPublicKey;
  using common::UpdateDefaultServerUrl;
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
  unsigned char raw[18];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    return Error::New(std::string("cannot generate the identity client secret: ") + reason);
  }
  unsigned char text[4 * sizeof raw / 3 + 1];
  int n = EVP_EncodeBlock(text, raw, sizeof raw);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

Result<std::string> DexClientSecret(const Settings& settings) {
  std::string secret = settings.GetString(kDexClientSecretKey);
  if (!secret.empty()) return secret;
  return GenerateClientSecret();
}

}  // namespace dorvu::config
