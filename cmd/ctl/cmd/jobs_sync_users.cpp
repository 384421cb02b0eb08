// jobs sync-users: posts the directory synchronisation job; a failed post
// is fatal, as for the other job commands.
#include <memory>

#include "cmd/ctl/cmd/jobs.h"
#include "common/log/line_logger.h"

namespace dorvu::ctl {

void AddJobsSyncUsersCommand(cli::Command& group) {
  auto cmd = std::make_unique<cli::Command>("sync-users", "Trigger a sync between LDAP and internal directory",
                                            "Uses default configs for the moment");
  cmd->set_run([](cli::Command&, const cli::Args&) {
    jobs::Action action;
    action.set_id("actions.auth.sync-users");
    if (Error e = PostJob(NewJob("Sync Users DB", std::move(action)))) log::Fatalln({"error", e});
  });
  group.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
