// The client stub of the log service (`LogRecorder` of package log):
// PutLog is a client stream of `Log` records, ListLogs and AggregatedLogs
// are server streams, DeleteLogs is unary.
//
// A client may be used by several threads as far as its RPC client allows; a
// stream belongs to its caller, who closes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/client.h"
#include "common/micro/stub.h"
#include "common/proto/log/log.pb.h"

namespace log_pb {

using LogRecorder_PutLogClient = dorvu::micro::ClientStreamClient<Log>;
using LogRecorder_ListLogsClient = dorvu::micro::ServerStreamClient<ListLogResponse>;
using LogRecorder_AggregatedLogsClient = dorvu::micro::ServerStreamClient<TimeRangeResponse>;

class LogRecorderClient {
 public:
  using Context = dorvu::context::Context;
  using CallOptions = std::vector<dorvu::micro::CallOption>;

  virtual ~LogRecorderClient() = default;
  virtual dorvu::Result<std::unique_ptr<LogRecorder_AggregatedLogsClient>> AggregatedLogs(
      const Context& ctx, const TimeRangeRequest& in, const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<DeleteLogsResponse> DeleteLogs(const Context& ctx, const ListLogRequest& in,
                                                       const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<std::unique_ptr<LogRecorder_ListLogsClient>> ListLogs(const Context& ctx,
                                                                               const ListLogRequest& in,
                                                                               const CallOptions& opts = {}) = 0;
  // Opens the stream (its request body is an empty Log) and sends nothing;
  // the caller sends each record and closes the stream.
  virtual dorvu::Result<std::unique_ptr<LogRecorder_PutLogClient>> PutLog(const Context& ctx,
                                                                          const CallOptions& opts = {}) = 0;
};

// The stub for the service registered as `service_name` ("log" when empty),
// calling through `client` (a framework client with its default options when
// null).
std::shared_ptr<LogRecorderClient> NewLogRecorderClient(std::string service_name,
                                                        std::shared_ptr<dorvu::micro::Client> client);

}  // namespace log_pb
