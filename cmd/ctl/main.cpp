// dorvu-ctl: the administration command line of the platform.
#include "cmd/ctl/cmd/root.h"
#include "common/buildinfo.h"
#include "common/config/startup.h"

int main(int argc, char** argv) {
  // Start-up: the per-user data directory and settings, then the command tree.
  dorvu::config::Startup();
  dorvu::ctl::BuildCommandTree();

  dorvu::common::PackageType = "cli";
  dorvu::common::PackageLabel = "Command Line";
  return dorvu::ctl::Execute(dorvu::cli::Args(argv + 1, argv + argc));
}
