// data benc-create: node creations on the data source vessads1's index over
// unary calls, timed as one call, a parallel flood in groups, or a sequential
// flood per call from the service's own step timings.
#include <atomic>
#include <memory>
#include <optional>

#include "cmd/ctl/cmd/data_benc.h"
#include "cmd/ctl/cmd/root.h"
#include "cmd/ctl/cmd/status.h"
#include "common/file.h"
#include "common/log/line_logger.h"
#include "common/micro/micro.h"
#include "common/proto/tree/client.h"
#include "common/utils/cli/output.h"

namespace dorvu::ctl {

namespace {

struct BencCreateOptions {
  std::string path;
  std::string uuid;
  std::string output;
  int64_t flood = 0;
  int64_t floodSoft = 0;
  int64_t batch = 0;
};
BencCreateOptions bencCreate;

// The calls go out asynchronously, a whole group in flight at once (bounded),
// the first group from this thread and the rest from the thread that takes
// their answers, as the flood starts them. A run in which a call failed measured
// nothing: it goes on to its end, then writes no result file, and the run
// ends with status 1. A call that fails before it could be sent (no node
// found, no connection) fails within its start; every later call then fails
// with the same error at once instead of waiting for a lookup or a connection
// of its own, as the calls of a group would share one lookup.
void ParallelFlood(micro::Client& client) {
  struct Outcome {
    std::atomic<bool> failed{false};
    std::optional<Error> unsent;  // read and written only by the thread starting calls
  } outcome;
  // What a call needs until its end; its callback holds only this, small
  // enough to be kept without an allocation of its own.
  struct Creation {
    tree::CreateNodeRequest req;
    tree::CreateNodeResponse rsp;
    std::function<void()> done;
    Outcome* outcome = nullptr;
  };
  // The creation whose call this thread is starting: its end, seen on the
  // same thread, came before it was sent.
  static thread_local const Creation* in_start = nullptr;
  const std::string& path = bencCreate.path;
  std::vector<double> times = TimedAsyncFlood(
      bencCreate.flood, bencCreate.batch, BenchInFlight(bencCreate.flood),
      [&](int64_t n, std::function<void()> done) {
        if (outcome.unsent) {
          outcome.failed = true;
          ReportCallError(*outcome.unsent);
          return done();
        }
        auto c = std::make_shared<Creation>();
        c->req.mutable_node()->set_path(BenchNodePath(path, n));
        c->done = std::move(done);
        c->outcome = &outcome;
        in_start = c.get();
        client.CallAsync(context::Background(),
                         client.NewRequest(kBenchService, "NodeReceiver.CreateNode", micro::Borrow(c->req)), &c->rsp,
                         [c](Error e) {
                           if (e) {
                             c->outcome->failed = true;
                             ReportCallError(e);
                             if (in_start == c.get()) c->outcome->unsent = e;
                           }
                           c->done();
                         });
        in_start = nullptr;
      });
  if (outcome.failed) return;
  if (Error e = WriteFile(bencCreate.output, GroupTimesJson(times), 0777)) cli::Abort(e);
}

// A failed call of the sequential flood ends the run at once, its error's text
// on standard error as an abort's, but with the status of a failed call.
[[noreturn]] void EndWithFailedCall(const Error& err) {
  cli::Err() << err.Message() << '\n';
  cli::Err().flush();
  log::ExitProcess(1);
}

void SequentialFlood(tree::NodeReceiverClient& stub) {
  std::string lines = BenchHeaderLine();
  for (int64_t n = 0; n < bencCreate.floodSoft; ++n) {
    log::Print({"FLOOD ", n});
    tree::CreateNodeRequest req;
    tree::Node* node = req.mutable_node();
    node->set_path(BenchNodePath(bencCreate.path, n));
    node->set_type(tree::LEAF);
    node->set_etag("blablani");
    auto rsp = stub.CreateNode(context::Background(), req);
    if (!rsp.ok()) EndWithFailedCall(rsp.error());
    auto line = BenchCallLine(n + 1, *rsp);
    if (!line.ok()) cli::Abort(line.error());
    lines += *line;
  }
  if (Error e = WriteFile(bencCreate.output, lines, 0777)) cli::Abort(e);
}

Error Run(cli::Command& self, const cli::Args& args) {
  if (bencCreate.path.empty()) {
    PrintHelp(self, args);
    log::ExitProcess(1);
  }
  // Groups are cut where n is a multiple of the batch: without a batch there
  // is no group to time once a second task exists.
  if (bencCreate.flood >= 2 && bencCreate.batch == 0) {
    return Error::New("--batch must not be 0 when --flood is 2 or more");
  }
  std::shared_ptr<micro::Client> client = micro::NewClient();
  std::shared_ptr<tree::NodeReceiverClient> stub = tree::NewNodeReceiverClient(kBenchService, client);
  if (bencCreate.flood >= 1) {
    ParallelFlood(*client);
  } else if (bencCreate.floodSoft >= 1) {
    SequentialFlood(*stub);
  } else {
    tree::CreateNodeRequest req;
    req.mutable_node()->set_uuid(bencCreate.uuid);
    req.mutable_node()->set_path(bencCreate.path);
    auto rsp = stub->CreateNode(context::Background(), req);
    if (!rsp.ok()) ReportCallError(rsp.error());
  }
  return Error();
}

}  // namespace

void AddDataBencCreateCommand(cli::Command& data) {
  auto cmd = std::make_unique<cli::Command>("benc-create", "Client method for benchmarking node creates.");
  cli::FlagSet& f = cmd->Flags();
  f.String(&bencCreate.path, "path", 0, "", "Path to the data");
  f.String(&bencCreate.uuid, "uuid", 0, "", "UUID of the data");
  f.String(&bencCreate.output, "output", 0, ProcessStartSeconds(), "result output file")->TakeAnyBytes();
  f.Int(&bencCreate.flood, "flood", 0, 0, "Floods of n create nodes");
  f.Int(&bencCreate.floodSoft, "flood-soft", 0, 0, "Floods one after one");
  f.Int(&bencCreate.batch, "batch", 0, 0, "Floods by group of n");
  cmd->set_run(Run);
  data.AddCommand(std::move(cmd));
}

}  // namespace dorvu::ctl
