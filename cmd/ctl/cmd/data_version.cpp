// data version: the versioning group, its creation and listing commands.
#include <memory>

#include "cmd/ctl/cmd/data.h"
#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/rpc_util.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/tree/client.h"
#include "common/utils/cli/output.h"
#include "common/uuid.h"

namespace dorvu::ctl {

namespace {

std::string versionCreateUUID;
std::string versionListUUID;

std::unique_ptr<cli::Command> VersionCreateCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "create", "Trigger a version create",
      "Trigger a version create for a given file.\n\nVersion creation will consist of duplicating the file content "
      "and registering a version by uuid\nin the versions store.\n");
  cmd->Flags().String(&versionCreateUUID, "uuid", 'u', "",
                      "Node Uuid, use varloctl data list or varloctl data read to find a node by path.");
  cmd->set_check([](cli::Command&, const cli::Args&) { return RequireValues({&versionCreateUUID}); });
  cmd->set_run([](cli::Command&, const cli::Args&) {
    auto stub = tree::NewNodeVersionerClient("varlo.grpc.versions", micro::NewClient());
    tree::CreateVersionRequest req;
    req.mutable_node()->set_uuid(versionCreateUUID);
    req.mutable_node()->set_etag(NewTimeUuid());
    // The answer is not shown; a failure is, as the listing shows its own.
    auto rsp = stub->CreateVersion(context::Background(), req);
    if (!rsp.ok()) log::Fatalln({"cannot create version", rsp.error()});
  });
  return cmd;
}

std::unique_ptr<cli::Command> VersionListCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "list", "List all versions for a given node",
      "List all versions for a given node.\n\nVersions are stored inside the default datasource under the "
      "\"versions\" bucket.\n");
  cmd->Flags().String(&versionListUUID, "uuid", 'u', "", "Uuid of the node");
  cmd->set_check([](cli::Command&, const cli::Args&) { return RequireValues({&versionListUUID}); });
  cmd->set_run([](cli::Command&, const cli::Args&) {
    auto stub = tree::NewNodeVersionerClient("varlo.grpc.versions", micro::NewClient());
    tree::ListVersionsRequest req;
    req.mutable_node()->set_uuid(versionListUUID);
    auto stream = stub->ListVersions(context::Background(), req);
    if (!stream.ok()) log::Fatalln({"cannot list versions", stream.error()});
    while (true) {
      auto rsp = (*stream)->Recv();
      if (!rsp.ok()) {
        if (IsEof(rsp.error())) break;
        log::Fatalln({"cannot list versions", rsp.error()});
      }
      if (!rsp->has_version()) continue;
      cli::PrintErrln({"Received version: " + rsp->version().uuid()});
    }
  });
  return cmd;
}

}  // namespace

void AddDataVersionCommands(cli::Command& data) {
  auto group = std::make_unique<cli::Command>("version", "Manage files versioning", "Manage files versioning");
  group->set_run(PrintHelp);
  group->AddCommand(VersionCreateCommand());
  group->AddCommand(VersionListCommand());
  data.AddCommand(std::move(group));
}

}  // namespace dorvu::ctl
