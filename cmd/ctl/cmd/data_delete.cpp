// data delete: a placeholder that sends nothing.
#include <memory>

#include "cmd/ctl/cmd/data.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

void AddDataDeleteCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>("delete", "[TODO] Delete a node in index",
                                            "[TODO] Delete a node in index\n\nNot implemented yet\n");
  cmd->set_run([](cli::Command&, const cli::Args&) { cli::Println({"delete called"}); });
  data.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
