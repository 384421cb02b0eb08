// data benc-stream-create: node creations on the data source vessads1's index
// over one bidirectional stream, one request in flight at a time, timed per
// call from the service's own step timings.
#include <chrono>
#include <memory>

#include "cmd/ctl/cmd/data_benc.h"
#include "cmd/ctl/cmd/root.h"
#include "common/file.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/tree/client.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

namespace {

struct BencStreamOptions {
  std::string path;
  std::string output;
  int64_t flood = 0;
};
BencStreamOptions bencStream;

using CreateStream = tree::NodeReceiverStream_CreateNodeStreamClient;

// Ends the stream (the call is over once it is dropped) before the process
// ends with the error.
[[noreturn]] void FailStream(std::unique_ptr<CreateStream>& stream, const Error& err, bool abort) {
  IgnoreError(stream->Close(), "the stream is abandoned for `err`, which is what gets reported");
  stream.reset();
  if (abort) cli::Abort(err);
  log::Fatal({err});
}

void Run(cli::Command& self, const cli::Args& args) {
  if (bencStream.path.empty() || bencStream.flood < 1) {
    PrintHelp(self, args);
    log::ExitProcess(1);
  }
  std::shared_ptr<tree::NodeReceiverStreamClient> stub =
      tree::NewNodeReceiverStreamClient(kBenchService, micro::NewClient());
  context::Context ctx = context::Background().WithTimeout(std::chrono::minutes(1000));
  auto opened = stub->CreateNodeStream(ctx);
  if (!opened.ok()) log::Fatal({opened.error()});
  std::unique_ptr<CreateStream> stream = std::move(*opened);

  std::string lines = BenchHeaderLine();
  for (int64_t n = 0; n < bencStream.flood; ++n) {
    tree::CreateNodeRequest req;
    req.mutable_node()->set_path(BenchNodePath(bencStream.path, n));
    if (Error e = stream->Send(req)) FailStream(stream, e, false);
    Result<tree::CreateNodeResponse> rsp = stream->Recv();
    if (!rsp.ok()) FailStream(stream, rsp.error(), false);
    auto line = BenchCallLine(n + 1, *rsp);
    if (!line.ok()) FailStream(stream, line.error(), true);
    lines += *line;
  }
  if (Error e = WriteFile(bencStream.output, lines, 0777)) FailStream(stream, e, true);
  IgnoreError(stream->Close(), "every answer is read and the result file is written");
}

}  // namespace

void AddDataBencStreamCreateCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>("benc-stream-create",
                                            "Client method for benchmarking node creates using stream.");
  cli::FlagSet& f = cmd->Flags();
  f.String(&bencStream.path, "path", 0, "", "Path to the data");
  f.String(&bencStream.output, "output", 0, "stream." + ProcessStartSeconds() + ".csv", "result output file")
      ->TakeAnyBytes();
  f.Int(&bencStream.flood, "flood", 0, 0, "Floods of n create nodes");
  cmd->set_run(Run);
  data.AddCommand(std::move(cmd));
}

void AddDataBencCommands(cli::Command& data) {
  AddDataBencCreateCommand(data);
  AddDataBencStreamCreateCommand(data);
}

}  // namespace dorvu::ctl
