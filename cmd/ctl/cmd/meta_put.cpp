// meta put: writes one metadata entry of a node on the metadata service.
#include <memory>

#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/rpc_util.h"
#include "cmd/ctl/cmd/status.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/tree/client.h"
#include "common/protoutil/compact_text.h"

namespace dorvu::ctl {

namespace {
struct MetaPutFlags {
  std::string metaPutUUID;
  std::string metaPutKey;
  std::string metaPutVal;
} metaPut;
}  // namespace

void AddMetaPutCommand(cli::Command& meta) {
  auto cmd = std::make_unique<cli::Command>(
      "put", "Create or update a metadata entry for a node.",
      "Create or update a metadata entry for a node.\n\nFor a given node Uuid, metadata are key/values of "
      "string/json-encoded strings.\n\nEXAMPLE\n=======\n$ varloctl meta put --uuid=NODE_UUID --key=metaname "
      "--value='{\"key\":\"value\"}'\n\n");
  cmd->Flags().String(&metaPut.metaPutUUID, "uuid", 'u', "",
                      "Uuid of the node to update (use 'varloctl data list' or 'varloctl data read')");
  cmd->Flags().String(&metaPut.metaPutKey, "key", 'k', "", "Name of the metadata");
  cmd->Flags().String(&metaPut.metaPutVal, "val", 'v', "", "Json-encoded string representing the value");
  cmd->set_check([](cli::Command&, const cli::Args&) {
    return RequireValues({&metaPut.metaPutUUID, &metaPut.metaPutKey});
  });
  cmd->set_run([](cli::Command&, const cli::Args&) {
    auto stub = tree::NewNodeReceiverClient("varlo.grpc.meta", micro::NewClient());
    tree::UpdateNodeRequest req;
    req.mutable_to()->set_uuid(metaPut.metaPutUUID);
    (*req.mutable_to()->mutable_metastore())[metaPut.metaPutKey] = metaPut.metaPutVal;
    auto rsp = stub->UpdateNode(context::Background(), req);
    if (!rsp.ok()) MarkCallFailed();
    log::Print({log::Operand::Value(rsp.ok() ? protoutil::CompactText(*rsp) : "<nil>"),
                rsp.ok() ? log::Operand(Error()) : log::Operand(rsp.error())});
  });
  meta.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
