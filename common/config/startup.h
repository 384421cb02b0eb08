// Process-wide variables of the configuration package, set at start-up.
//
// Startup() runs once, on the main thread, before any command is parsed; the
// variables are read-only afterwards.
#pragma once

#include <map>
#include <string>

namespace dorvu::config {

// TLS settings by name, kept for the platform's services.
struct TLSSettings {
  std::string cert_file, key_file, ca_file;
  bool insecure_skip_verify = false;
};

// The data directory, set by Startup().
extern std::string VarloConfigDir;
extern std::map<std::string, TLSSettings> tlsClientConfig;
extern std::map<std::string, TLSSettings> tlsServerConfig;

// Builds the default configuration document (SampleConfig, with the identity
// client secret from its setting or freshly generated), creates the data
// directory (ending the process when it cannot) and fills the package's
// variables.
void Startup();

}  // namespace dorvu::config
