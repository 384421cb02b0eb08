#include <memory>

#include "cmd/ctl/cmd/root.h"
#include "common/log/line_logger.h"
#include "common/utils/docs/docs.h"

namespace dorvu::ctl {

namespace {
std::string docPath;
}  // namespace

void AddDocCommand(cli::Command& root) {
  auto cmd = std::make_unique<cli::Command>(
      "doc", "Generate ReST documentation for this command",
      "Generate ReStructuredText documentation for the Varlo Dorvu Command Line Interface.\n\n"
      "Provide a target folder where to put the generated files.\n\n"
      "Note: this command is currently broken due to a dependency issue introduced by \n"
      "dorvu/cli/docs and the docs/man_page.cpp \n");
  cmd->Flags().String(&docPath, "path", 'p', "", "Target folder where to put the files")->TakeAnyBytes();
  cmd->set_run([](cli::Command& self, const cli::Args&) {
    if (docPath.empty()) log::Fatal({"Cannot get path flag"});
    if (Error e = docs::GenMarkdownTree(*self.Root(), docPath)) log::Fatal({e});
  });
  root.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
