// jobs sync-workspaces: posts the migration job "Sync Workspaces"; a failed
// post is fatal, as for the other job commands.
#include "cmd/ctl/cmd/jobs.h"

namespace dorvu::ctl {

void AddJobsSyncWorkspacesCommand(cli::Command& group) {
  group.AddCommand(MigrationCommand("sync-workspaces", "Trigger a sync between Varlo 8", "Sync Workspaces", "actions.auth.sync-workspaces",
                                    "migration_workspaces_password"));
}

}  // namespace dorvu::ctl
