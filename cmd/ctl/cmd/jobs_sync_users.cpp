// jobs sync-users: posts the directory synchronisation job; its result is
// not reported.
#include <memory>

#include "cmd/ctl/cmd/jobs.h"

namespace dorvu::ctl {

void AddJobsSyncUsersCommand(cli::Command& group) {
  auto cmd = std::make_unique<cli::Command>("sync-users", "Trigger a sync between LDAP and internal directory",
                                            "Uses default configs for the moment");
  cmd->set_run([](cli::Command&, const cli::Args&) {
    jobs::Action action;
    action.set_id("actions.auth.sync-users");
    IgnoreError(PostJob(NewJob("Sync Users DB", std::move(action))), "the command does not report its result");
  });
  group.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
