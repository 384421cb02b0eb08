// jobs mailer-digest: posts a mail-digest job for chosen users or all users.
#include <memory>

#include "cmd/ctl/cmd/jobs.h"
#include "cmd/ctl/cmd/root.h"
#include "common/log/line_logger.h"

namespace dorvu::ctl {

namespace {
struct MailerDigestFlags {
  std::vector<std::string> mdgUser;
  bool mdgDryRun = false;
  std::string mdgDryMail;
} mdg;
}  // namespace

void AddJobsMailerDigestCommand(cli::Command& group) {
  auto cmd = std::make_unique<cli::Command>("mailer-digest",
                                            "Creates and sends a job to the mail digest service job runner");
  cmd->PersistentFlags().Strings(&mdg.mdgUser, "users", 0, {}, "users");
  cmd->PersistentFlags().Bool(&mdg.mdgDryRun, "drun", 0, false, "Dry run");
  cmd->PersistentFlags().String(&mdg.mdgDryMail, "dmail", 0, "", "Dry mail");
  cmd->set_run([](cli::Command& self, const cli::Args& args) {
    if (mdg.mdgUser.empty()) {
      PrintHelp(self, args);
      return;
    }
    jobs::Action action;
    action.set_id("broker.activity.actions.mail-digest");
    *action.mutable_usersselector() = DigestSelector(mdg.mdgUser);
    (*action.mutable_parameters())["dryRun"] = mdg.mdgDryRun ? "true" : "false";
    (*action.mutable_parameters())["dryMail"] = mdg.mdgDryMail;
    if (Error e = PostJob(NewJob("Send Mail", std::move(action)))) log::Fatalln({"error", e});
  });
  group.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
