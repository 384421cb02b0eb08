// data sync: asks a service (a data source's index) to resynchronise a path,
// acting as the system user, within 30 minutes.
#include <chrono>
#include <memory>

#include "cmd/ctl/cmd/data.h"
#include "cmd/ctl/cmd/status.h"
#include "common/micro/micro.h"
#include "common/proto/sync/sync_client.h"
#include "common/utils/cli/output.h"
#include "common/utils/context/metadata.h"

namespace dorvu::ctl {

void AddDataSyncCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>("sync", "Trigger index resync",
                                            "Trigger a re-indexation of a given datasource");
  cmd->PersistentFlags().String(&dataFlags.syncService, "service", 0, "", "Complete service name to resync");
  cmd->PersistentFlags().String(&dataFlags.syncPath, "path", 0, "/", "Path to resync");
  cmd->set_run([](cli::Command&, const cli::Args&) {
    auto stub = sync_pb::NewSyncEndpointClient(dataFlags.syncService, micro::NewClient());
    context::Context ctx = context::Background().WithTimeout(std::chrono::minutes(30));
    ctx = context::WithUserNameMetadata(ctx, "varlo.system.user");
    sync_pb::ResyncRequest req;
    req.set_path(dataFlags.syncPath);
    auto rsp = stub->TriggerResync(ctx, req);
    if (!rsp.ok()) {
      cli::PrintErrln({"Resync Failed: " + rsp.error().Message()});
      MarkCallFailed();
      return;
    }
    cli::PrintErrln({"Resync Triggered.\nResult: " + rsp->jsondiff()});
  });
  data.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
