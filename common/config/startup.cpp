#include "common/config/startup.h"

#include "common/config/datadir.h"

namespace dorvu::config {

std::string VarloConfigDir;
std::map<std::string, TLSSettings> tlsClientConfig;
std::map<std::string, TLSSettings> tlsServerConfig;

void Startup() {
  tlsClientConfig.clear();
  tlsServerConfig.clear();
  VarloConfigDir = ApplicationDataDir();
}

}  // namespace dorvu::config
