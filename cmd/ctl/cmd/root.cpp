#include "cmd/ctl/cmd/root.h"

#include <iostream>
#include <string_view>

#include "cmd/ctl/cmd/status.h"
#include "common/config/settings.h"
#include "common/log/line_logger.h"
#include "common/micro/registry/nats/nats.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

std::chrono::steady_clock::time_point t1;
std::string serviceName;
std::string source;

namespace {
std::string registry_flag;
}  // namespace

cli::Command& RootCmd() {
  static auto* root = new cli::Command(
      "dorvu-ctl", "Varlo Dorvu Client application",
      "\nVarlo Dorvu client allows you to interact with the micro services directly. \n"
      "Most actions shall better be performed using the web frontend, but it can be handy to CRUD some specific "
      "data directly for automation or testing purposes.\n");
  return *root;
}

void handleRegistry() {
  std::string registry = config::GlobalSettings().GetString("registry");
  if (registry != "nats") log::Fatal({"registry not supported"});
  micro::registry::nats::Enable();
}

namespace {
// The commands that never look anything up, besides the help.
bool IsLocalCommand(std::string_view name) { return name == "version" || name == "doc"; }

// Whether the command talks to services.
bool CallsServices(const cli::Command& cmd) {
  return cmd.Runnable() && !cmd.IsHelpCommand() && !IsLocalCommand(cmd.name());
}
}  // namespace

bool MayCallServices(int argc, const char* const* argv) {
  const char* command = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "-h" || word == "--help") return false;
    if (command == nullptr && !word.empty() && word[0] != '-') command = argv[i];
  }
  return command != nullptr && !IsLocalCommand(command) && std::string_view(command) != "help";
}

void PreRun(cli::Command& cmd, const cli::Args&) {
  t1 = std::chrono::steady_clock::now();
  handleRegistry();
  if (CallsServices(cmd)) micro::registry::nats::PrepareClientLibrary();
  serviceName = "varlo.grpc.tree";
  if (!source.empty()) serviceName = "varlo.grpc.data.index." + source;
}

void PostRun(cli::Command&, const cli::Args&) {
  cli::PrintErr("[Time taken : " + cli::DurationText(std::chrono::steady_clock::now() - t1) + "]\n");
}

void PrintHelp(cli::Command& cmd, const cli::Args&) {
  cli::Out() << cmd.HelpString();
  cli::Out().flush();
}

void BuildCommandTree() {
  cli::Command& root = RootCmd();
  root.set_persistent_pre_run(PreRun);
  root.set_persistent_post_run(PostRun);
  cli::Flag* flag =
      root.PersistentFlags().String(&registry_flag, "registry", 0, "nats", "Registry used to manage services");
  // Compared with the registries the tool knows, never sent.
  flag->TakeAnyBytes();

  AddAclCommands(root);
  AddDataCommands(root);
  AddDocCommand(root);
  AddJobsCommands(root);
  AddMetaCommands(root);
  AddRoleCommands(root);
  AddUserCommands(root);
  AddVersionCommand(root);
  root.InitHelp();

  config::Settings& settings = config::GlobalSettings();
  settings.SetEnvPrefix("varlo");
  settings.AutomaticEnv();
  settings.BindFlag("registry", config::Settings::FlagBinding{
                                    [flag] { return flag->changed(); },
                                    [] { return registry_flag; },
                                    "nats",
                                });
}

int Execute(const cli::Args& args) {
  int status = 0;
  if (Error err = cli::Execute(RootCmd(), args)) {
    cli::Out() << err.Message() << "\n";
    status = 1;
  } else if (CallsFailed()) {
    status = 1;
  }
  // Output that never reached standard output (a full disk, a closed pipe)
  // is a failure of the run, as careful command-line tools report it.
  if (Error err = FlushStandardOutput()) {
    log::Print({err});
    status = 1;
  }
  return status;
}

}  // namespace dorvu::ctl
