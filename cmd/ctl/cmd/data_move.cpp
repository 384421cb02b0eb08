// data move: a placeholder that sends nothing.
#include <memory>

#include "cmd/ctl/cmd/data.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

void AddDataMoveCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>("move", "[TODO] Move an existing node",
                                            "[TODO] Move an existing node to a new path in index.\n\nNot implemented yet\n");
  cmd->set_run([](cli::Command&, const cli::Args&) { cli::Println({"move called"}); });
  data.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
