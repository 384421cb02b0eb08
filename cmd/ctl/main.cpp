// dorvu-ctl: the administration command line of the platform.
#include <absl/synchronization/mutex.h>

#include <csignal>

#include "cmd/ctl/cmd/root.h"
#include "common/buildinfo.h"
#include "common/config/startup.h"
#include "common/log/line_logger.h"
#include "common/micro/registry/nats/nats.h"

namespace {

// Loading and setting up the bus client's library takes some milliseconds,
// all of them before the registry's window can open: a command that talks to
// services has it done on a thread of its own while the process's static
// initialisers run. The C library hands an initialiser the command line.
__attribute__((constructor(101))) void PrepareBusClient(int argc, char** argv, char**) {
  if (dorvu::ctl::MayCallServices(argc, argv)) dorvu::micro::registry::nats::PrepareClientLibrary();
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output (a pipe whose reader went away) is one of the
  // write errors the run reports at its end with exit status 1, whatever the
  // command: no command ends by the signal instead, with or without the RPC
  // runtime loaded.
  std::signal(SIGPIPE, SIG_IGN);
  // The RPC runtime's locks are built to trace their order on every
  // acquisition, a debugging aid that costs a flood of calls a tenth of its
  // time; the tool leaves it off.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  // Start-up: the per-user data directory and settings, then the command tree.
  dorvu::config::Startup();
  dorvu::ctl::BuildCommandTree();

  dorvu::common::PackageType = "cli";
  dorvu::common::PackageLabel = "Command Line";
  int status = dorvu::ctl::Execute(dorvu::cli::Args(argv + 1, argv + argc));
  // The output is flushed, the files written are closed: leave without
  // waiting for the RPC runtime's and the bus client's threads, or for the
  // destructors of what no output depends on any more.
  dorvu::log::ExitProcess(status);
}
