// The command shell of dorvu-ctl: the root command, the process-wide values
// that the pre-run step fills, the registry switch, and the functions through
// which each command family attaches itself to the tree at start-up.
//
// The tree and these values are written during start-up (BuildCommandTree)
// and by the pre-run step on the main thread, and only read afterwards; tasks
// that commands start may read them but never write them.
#pragma once

#include <chrono>
#include <string>

#include "common/utils/cli/command.h"

namespace dorvu::ctl {

// The root command "dorvu-ctl".
cli::Command& RootCmd();

// Start of the current command, set by the pre-run step.
extern std::chrono::steady_clock::time_point t1;
// Registry name of the service the data commands address.
extern std::string serviceName;
// Data source whose index is addressed (flag --source of `data`); empty means
// the aggregated tree.
extern std::string source;

// Attaches every command family to the root and binds the root's settings.
// Runs once, during start-up.
void BuildCommandTree();

// Runs the root on the command line (the words after the program name). On
// error writes the error's text and a newline on standard output and returns
// exit status 1; also 1 when a service call of the command failed
// (status.h) or standard output could not be written; otherwise 0.
int Execute(const cli::Args& args);

// Whether the command line (`argv` as main receives it) may name a command
// that talks to services, told from its words alone, before the command tree
// exists: the first word that is not a flag names the command. Only a hint
// for starting work early; the pre-run step decides on the command itself.
bool MayCallServices(int argc, const char* const* argv);

// Reads the setting `registry`: "nats" switches the RPC layer to the NATS
// registry; any other value ends the process with "registry not supported".
void handleRegistry();

// The pre-run and post-run steps of the root.
void PreRun(cli::Command& cmd, const cli::Args& args);
void PostRun(cli::Command& cmd, const cli::Args& args);

// A run step that prints the command's generated help (groups).
void PrintHelp(cli::Command& cmd, const cli::Args& args);

// Command families.
void AddVersionCommand(cli::Command& root);
void AddDocCommand(cli::Command& root);
void AddAclCommands(cli::Command& root);
void AddDataCommands(cli::Command& root);
void AddJobsCommands(cli::Command& root);
void AddMetaCommands(cli::Command& root);
void AddRoleCommands(cli::Command& root);
void AddUserCommands(cli::Command& root);

// Children of the groups.
void AddDataTreeGenCommand(cli::Command& data);
void AddDataBencCommands(cli::Command& data);
void AddDataListCommand(cli::Command& data);
void AddDataReadCommand(cli::Command& data);
void AddDataCreateCommand(cli::Command& data);
void AddDataDeleteCommand(cli::Command& data);
void AddDataMoveCommand(cli::Command& data);
void AddDataSyncCommand(cli::Command& data);
void AddDataVersionCommands(cli::Command& data);
void AddMetaPutCommand(cli::Command& meta);
void AddMetaReadCommand(cli::Command& meta);
void AddJobsMailerDigestCommand(cli::Command& jobs);
void AddJobsMailerTestCommand(cli::Command& jobs);
void AddJobsSyncConfigCommand(cli::Command& jobs);
void AddJobsSyncUsersCommand(cli::Command& jobs);
void AddJobsSyncWorkspacesCommand(cli::Command& jobs);
void AttachAclCommands(cli::Command& acl);
void AttachRoleCommands(cli::Command& role);
void AttachUserCommands(cli::Command& user);

}  // namespace dorvu::ctl
