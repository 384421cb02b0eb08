// data list: the listing of a folder of the tree or of one data source's
// index, plain or within the permissions of a user.
#include <chrono>
#include <memory>

#include "cmd/ctl/cmd/data.h"
#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/rpc_util.h"
#include "cmd/ctl/cmd/status.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/tree/client.h"
#include "common/protoutil/compact_text.h"
#include "common/utils/cli/output.h"
#include "common/utils/table/table.h"

namespace dorvu::ctl {

Result<std::unique_ptr<ListStream>> OpenListing(tree::NodeProviderClient& stub, const std::string& listed) {
  tree::ListNodesRequest req;
  req.mutable_node()->set_path(listed);
  req.set_recursive(dataFlags.recursive);
  return stub.ListNodes(context::Background(), req);
}

Error ReadRows(ListStream& stream, bool log_responses, table::Table* t) {
  t->SetHeader(ListHeader(dataFlags.recursive));
  Error failed;
  while (true) {
    auto rsp = stream.Recv();
    if (!rsp.ok()) {
      if (!IsEof(rsp.error())) failed = rsp.error();
      break;
    }
    if (log_responses) log::Print({"We have a response", log::Operand::Value(protoutil::CompactText(*rsp))});
    if (!rsp->has_node()) continue;
    t->Append(ListRow(rsp->node(), dataFlags.recursive));
  }
  if (Error e = stream.Close()) {
    // The table is still printed, but the call did not end well.
    cli::Println({"stream close err:", e});
    MarkCallFailed();
  }
  return failed;
}

namespace {

void ListPlain() {
  auto stub = tree::NewNodeProviderClient(serviceName, micro::NewClient());
  auto start = std::chrono::steady_clock::now();
  auto stream = OpenListing(*stub, dataFlags.path.empty() ? "/" : dataFlags.path);
  cli::Println({"time ", cli::DurationText(std::chrono::steady_clock::now() - start)});
  if (!stream.ok()) log::Fatal({"Could not open a stream", stream.error()});
  table::Table t;
  if (Error e = ReadRows(**stream, false, &t)) {
    ReportCallError(e);
    return;
  }
  RenderTable(t);
}

}  // namespace

void AddDataListCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>("list", "List data indexed in Varlo",
                                            "List data indexed in Varlo.\n"
                                            "\n"
                                            "Lists data from either the tree service (all data sources aggregated) or "
                                            "directly from a datasource index (using\n"
                                            "the --source flag).\n"
                                            "\n"
                                            "EXAMPLES\n"
                                            "========\n"
                                            "Let's say you have one datasource named varlods1 containing one file "
                                            "image.png\n"
                                            "\n"
                                            "List all data aggregated by the tree\n"
                                            "$ ./varloctl data list\n"
                                            "+----------+------+---------------------+\n"
                                            "|   NAME   | TYPE |        UUID         |\n"
                                            "+----------+------+---------------------+\n"
                                            "| varlods1 |    0 | DATASOURCE:varlods1 |\n"
                                            "+----------+------+---------------------+\n"
                                            "\n"
                                            "$ ./varloctl data list --path=varlods1\n"
                                            "+--------------+------+--------------------------------------+\n"
                                            "|     NAME     | TYPE |                 UUID                 |\n"
                                            "+--------------+------+--------------------------------------+\n"
                                            "| image.png    |    1 | 244f072d-d9a1-11e7-950b-685b35ac60e5 |\n"
                                            "+--------------+------+--------------------------------------+\n"
                                            "\n"
                                            "List all data for a given data source\n"
                                            "$ ./varloctl data list --source=varlods1\n"
                                            "+--------------+------+--------------------------------------+\n"
                                            "|     NAME     | TYPE |                 UUID                 |\n"
                                            "+--------------+------+--------------------------------------+\n"
                                            "| image.png    |    1 | 244f072d-d9a1-11e7-950b-685b35ac60e5 |\n"
                                            "+--------------+------+--------------------------------------+\n"
                                            "\n");
  AddPathAndUuidFlags(*cmd);
  cmd->Flags().Bool(&dataFlags.recursive, "recursive", 'r', false, "Print all the nodes recursively");
  cmd->Flags().String(&dataFlags.user, "user", 0, "", "Do the listing with the context of a user's permissions");
  cmd->set_run([](cli::Command&, const cli::Args&) {
    if (dataFlags.user.empty()) ListPlain();
    else ListForUser();
  });
  data.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
