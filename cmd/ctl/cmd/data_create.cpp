// data create: one node, or a flood of nodes, created in the tree or in a
// data source's index.
#include <memory>

#include "cmd/ctl/cmd/data.h"
#include "cmd/ctl/cmd/data_create_flood.h"
#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/status.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/tree/client.h"
#include "common/protoutil/compact_text.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

namespace {

log::Operand ResponseText(const Result<tree::CreateNodeResponse>& rsp) {
  return log::Operand::Value(rsp.ok() ? protoutil::CompactText(*rsp) : "<nil>");
}

log::Operand ErrorText(const Result<tree::CreateNodeResponse>& rsp) {
  return rsp.ok() ? log::Operand(Error()) : log::Operand(rsp.error());
}

Result<tree::CreateNodeResponse> Create(tree::NodeReceiverClient& stub, const std::string& uuid,
                                        const std::string& path) {
  tree::CreateNodeRequest req;
  req.mutable_node()->set_uuid(uuid);
  req.mutable_node()->set_path(path);
  return stub.CreateNode(context::Background(), req);
}

}  // namespace

void AddDataCreateCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>(
      "create", "Manually create a node in index",
      "Manually create a node in index.\n\nThis should be done for testing purpose only, as the index should be "
      "automatically synced to the underlying \"real\" data.\n\n");
  AddPathAndUuidFlags(*cmd);
  cmd->Flags().Int(&dataFlags.flood, "flood", 0, 0, "Floods of n create nodes");
  cmd->set_run([](cli::Command& self, const cli::Args& args) {
    if (dataFlags.path.empty()) {
      PrintHelp(self, args);
      log::ExitProcess(1);
    }
    std::shared_ptr<tree::NodeReceiverClient> stub = tree::NewNodeReceiverClient(serviceName, micro::NewClient());
    if (dataFlags.flood < 1) {
      auto rsp = Create(*stub, dataFlags.uuid, dataFlags.path);
      if (!rsp.ok()) ReportCallError(rsp.error());
      log::Print({ResponseText(rsp)});
      return;
    }
    Flood(
        dataFlags.flood, FloodWorkers(dataFlags.flood),
        [&stub](int64_t i) {
          auto rsp = Create(*stub, "", dataFlags.path + "-" + std::to_string(i));
          // The flood goes on; the run ends with status 1.
          if (!rsp.ok()) MarkCallFailed();
          return log::JoinPrint({ResponseText(rsp), ErrorText(rsp)});
        },
        [](int64_t, const std::string& line) { log::WriteLine(line); });
  });
  data.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
