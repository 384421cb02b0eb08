// The group commands of the tree: their records, texts and shared flags. Each
// family's own commands attach themselves to these groups.
#include <memory>

#include "cmd/ctl/cmd/jobs.h"
#include "cmd/ctl/cmd/root.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

namespace {

cli::Command* AddGroup(cli::Command& parent, std::string name, std::string short_text, std::string long_text) {
  auto group = std::make_unique<cli::Command>(std::move(name), std::move(short_text), std::move(long_text));
  group->set_run(PrintHelp);
  return parent.AddCommand(std::move(group));
}

}  // namespace

void AddAclCommands(cli::Command& root) {
  cli::Command* acl = AddGroup(root, "acl", "Manage Access Control List",
           "ACL are managed in a dedicated micro-service.\n\n"
           "It's simpler to manage them in the frontend, but you can use this command to create/delete/search ACLs "
           "directly.\nACLs are used to grant permissions to a given node Uuid for a given Role.\n");
  AttachAclCommands(*acl);
}

void AddDataCommands(cli::Command& root) {
  cli::Command* data = AddGroup(
      root, "data", "Commands for managing indexed data",
      "Commands for managing indexed data.\n"
      "\n"
      "Data are indexed in the various data sources you may have defined, and aggregated into a unique tree by\n"
      "the tree service. This command allows you to CRUD either directly the index of a given datasource, or query\n"
      "directly the aggregated tree. By default, it queries the tree (service is varlo.grpc.data.tree), to query a "
      "datasource\n"
      "directly, use --source=datasourcename (will point to service varlo.grpc.data.index.datasourcename)\n"
      "In the first case (tree), folders paths are always prefixed with the datasource name. In the second case "
      "(datasource),\n"
      "paths is the real path in the datasource.\n"
      "\n"
      "See 'data list --help' for examples.\n");
  data->PersistentFlags().String(&source, "source", 0, "", "Source where the data resides");
  AddDataBencCommands(*data);
  AddDataCreateCommand(*data);
  AddDataDeleteCommand(*data);
  AddDataListCommand(*data);
  AddDataMoveCommand(*data);
  AddDataReadCommand(*data);
  AddDataSyncCommand(*data);
  AddDataTreeGenCommand(*data);
  AddDataVersionCommands(*data);
}

void AddJobsCommands(cli::Command& root) {
  cli::Command* jobs = AddGroup(root, "jobs", "Manage scheduler Jobs",
           "Manage scheduler Jobs\n\n"
           "Scheduler is composed of three micro-services : jobs, tasks, and timers.\n"
           "Jobs is storing all jobs configurations and their running tasks statuses.\n"
           "Tasks is actually running the jobs, and can be scaled horizontally on many machines.\n"
           "Timer is used to trigger jobs at a given schedule (like a crontab).\n");
  AddJobsMailerDigestCommand(*jobs);
  AddJobsMailerTestCommand(*jobs);
  AddJobsSyncConfigCommand(*jobs);
  AddJobsSyncUsersCommand(*jobs);
  AddJobsSyncWorkspacesCommand(*jobs);
  SetMigrationDefaults();
}

void AddMetaCommands(cli::Command& root) {
  cli::Command* meta = AddGroup(root, "meta", "Manage metadata micro-service",
                                "Manage metadata micro-service.\n\n"
                                "Metadata are stored as simple key/values and attached to a node UUID.\n");
  meta->set_run([](cli::Command&, const cli::Args&) { cli::Println({"meta called"}); });
  AddMetaPutCommand(*meta);
  AddMetaReadCommand(*meta);
}

void AddRoleCommands(cli::Command& root) {
  cli::Command* role = AddGroup(root, "role", "Manage roles", "Manage roles stored in dedicated service.\n\t");
  AttachRoleCommands(*role);
}

void AddUserCommands(cli::Command& root) {
  cli::Command* user =
      AddGroup(root, "user", "Manage users", "Manage users from command line by calling the dedicated services.\n\n");
  AttachUserCommands(*user);
}

}  // namespace dorvu::ctl
