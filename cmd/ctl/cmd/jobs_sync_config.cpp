// jobs sync-config: posts the migration job "Sync Config"; its result is not reported.
#include <memory>

#include "cmd/ctl/cmd/jobs.h"

namespace dorvu::ctl {

void AddJobsSyncConfigCommand(cli::Command& group) {
  auto cmd = std::make_unique<cli::Command>("sync-config", "Trigger a sync between Varlo 8", "Uses default configs for the moment");
  cmd->set_run([](cli::Command&, const cli::Args&) {
    (void)PostJob(NewJob("Sync Config", MigrationAction("actions.auth.sync-config", "migration_config_password")));
  });
  group.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
