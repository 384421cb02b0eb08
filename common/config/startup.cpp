#include "common/config/startup.h"

#include "common/config/datadir.h"
#include "common/config/sample_config.h"
#include "common/config/settings.h"
#include "common/log/line_logger.h"

namespace dorvu::config {

std::string VarloConfigDir;
std::map<std::string, TLSSettings> tlsClientConfig;
std::map<std::string, TLSSettings> tlsServerConfig;

void Startup() {
  // The data directory is made first: for every command, even one that a
  // bad setting stops here.
  VarloConfigDir = ApplicationDataDir();
  // The key renames and the migrations are constant tables (migrations.h).
  Result<std::string> secret = DexClientSecret(GlobalSettings());
  if (!secret.ok()) log::Fatal({secret.error()});
  SampleConfig = BuildSampleConfig(*secret);
  tlsClientConfig.clear();
  tlsServerConfig.clear();
}

}  // namespace dorvu::config
