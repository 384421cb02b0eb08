// jobs sync-config: posts the migration job "Sync Config"; a failed post is
// fatal, as for the other job commands.
#include "cmd/ctl/cmd/jobs.h"

namespace dorvu::ctl {

void AddJobsSyncConfigCommand(cli::Command& group) {
  group.AddCommand(MigrationCommand("sync-config", "Trigger a sync between Varlo 8", "Sync Config", "actions.auth.sync-config",
                                    "migration_config_password"));
}

}  // namespace dorvu::ctl
