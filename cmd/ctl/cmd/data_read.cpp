// data read: one node of the tree or of a data source's index.
#include <memory>

#include "cmd/ctl/cmd/data.h"
#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/rpc_util.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/tree/client.h"
#include "common/utils/cli/output.h"
#include "common/utils/table/table.h"

namespace dorvu::ctl {

void AddDataReadCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>(
      "read", "Reads information about an indexed node",
      "Reads information about an indexed node.\n\nThis will grab all information for a given node in indexed. If "
      "going through the tree service, it will also\ncompute metadata stored for this node.\n");
  AddPathAndUuidFlags(*cmd);
  cmd->set_run([](cli::Command& self, const cli::Args& args) {
    auto stub = tree::NewNodeProviderClient(serviceName, micro::NewClient());
    tree::ReadNodeRequest req;
    if (!dataFlags.uuid.empty()) req.mutable_node()->set_uuid(dataFlags.uuid);
    else req.mutable_node()->set_path(dataFlags.path);
    auto rsp = stub->ReadNode(context::Background(), req);
    if (!rsp.ok()) log::Fatalln({rsp.error()});
    if (!rsp->has_node()) {
      PrintHelp(self, args);
      log::ExitProcess(1);
    }
    table::Table t;
    t.SetHeader({"Name", "Path", "UUID"});
    t.Append({DisplayName(rsp->node()), rsp->node().path(), rsp->node().uuid()});
    RenderTable(t);
  });
  data.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
