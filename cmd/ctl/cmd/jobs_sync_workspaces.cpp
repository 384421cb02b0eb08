// jobs sync-workspaces: posts the migration job "Sync Workspaces"; its result is not reported.
#include <memory>

#include "cmd/ctl/cmd/jobs.h"

namespace dorvu::ctl {

void AddJobsSyncWorkspacesCommand(cli::Command& group) {
  auto cmd = std::make_unique<cli::Command>("sync-workspaces", "Trigger a sync between Varlo 8", "Uses default configs for the moment");
  cmd->set_run([](cli::Command&, const cli::Args&) {
    (void)PostJob(NewJob("Sync Workspaces", MigrationAction("actions.auth.sync-workspaces", "migration_workspaces_password")));
  });
  group.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
