// meta read: the metadata of a node as stored on the metadata service.
#include <memory>

#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/rpc_util.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/tree/client.h"
#include "common/utils/cli/output.h"
#include "common/utils/table/table.h"

namespace dorvu::ctl {

namespace {
std::string metaReadUUID;
}  // namespace

void AddMetaReadCommand(cli::Command& meta) {
  auto cmd = std::make_unique<cli::Command>(
      "read", "Display existing metadata for a given node",
      "Display existing metadata for a given node.\n"
      "\n"
      "EXAMPLE\n"
      "=======\n"
      "$ varloctl meta read --uuid=244f072d-d9a1-11e7-950b-685b35ac60e5\n"
      "+-------------------------------+---------------------------------------------------------------------------------------------------------------+\n"
      "|             NAME              |                                                     VALUE                                                     |\n"
      "+-------------------------------+---------------------------------------------------------------------------------------------------------------+\n"
      "| varlo:meta-data-source-name   | \"varlods1\"                                                                                                    |\n"
      "| ImageDimensions               | {\"Height\":200,\"Width\":200}                                                                                    |\n"
      "| is_image                      | true                                                                                                          |\n"
      "| readable_dimension            | \"200px X 200px\"                                                                                               |\n"
      "| varlo:meta-data-source-path   | \"download.png\"                                                                                                |\n"
      "| varlo:meta-object-service-url | \"127.0.0.1:9001/varlods1\"                                                                                     |\n"
      "| ImageThumbnails               | {\"Processing\":false,\"thumbnails\":[{\"format\":\"jpg\",\"size\":256,\"url\":\"\"},{\"format\":\"jpg\",\"size\":512,\"url\":\"\"}]} |\n"
      "| image_width                   |                                                                                                           200 |\n"
      "| name                          | \"download.png\"                                                                                                |\n"
      "| image_height                  |                                                                                                           200 |\n"
      "+-------------------------------+---------------------------------------------------------------------------------------------------------------+\n"
      "\n"
      "\n");
  cmd->Flags().String(&metaReadUUID, "uuid", 'u', "", "Uuid of the node");
  cmd->set_check([](cli::Command&, const cli::Args&) { return RequireValues({&metaReadUUID}); });
  cmd->set_run([](cli::Command&, const cli::Args&) {
    auto stub = tree::NewNodeProviderClient("varlo.grpc.meta", micro::NewClient());
    tree::ReadNodeRequest req;
    req.mutable_node()->set_uuid(metaReadUUID);
    auto rsp = stub->ReadNode(context::Background(), req);
    if (!rsp.ok()) log::Fatal({"Could not open a stream", rsp.error()});
    table::Table t;
    t.SetHeader({"Name", "Value"});
    for (const auto& [k, v] : rsp->node().metastore()) t.Append({k, v});
    RenderTable(t);
  });
  meta.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
