/*
 * Implements the log service's client by passing each method to the framework's call helper for
 * its kind: unary, server stream or client stream. The stub adds no state of its own; the client
 * and service name come from StubFields and go into each call. Callers reach it through
 * NewLogRecorderClient, as the class is local to this file.
 */
#include "common/proto/log/log_client.h"

namespace log_pb {

namespace {

using dorvu::Result;
namespace micro = dorvu::micro;

// StubFields is a private base, so holders of the interface can't reach the client or the name.
class Stub final : public LogRecorderClient, micro::StubFields {
 public:
  using StubFields::StubFields;

  Result<std::unique_ptr<LogRecorder_AggregatedLogsClient>> AggregatedLogs(const Context& ctx,
                                                                           const TimeRangeRequest& in,
                                                                           const CallOptions& opts) override {
    // The endpoint is plain text, service and method joined by a dot: a misspelling compiles and
    // shows up only when the call is made.
    return micro::ServerStreamCall<TimeRangeRequest, TimeRangeResponse>(*c, serviceName, "LogRecorder.AggregatedLogs",
                                                                        ctx, in, opts);
  }
  Result<DeleteLogsResponse> DeleteLogs(const Context& ctx, const ListLogRequest& in,
                                        const CallOptions& opts) override {
    // Takes the same request type as ListLogs, so the compiler can't catch a mix-up of the two.
    return micro::UnaryCall<DeleteLogsResponse>(*c, serviceName, "LogRecorder.DeleteLogs", ctx, in, opts);
  }
  Result<std::unique_ptr<LogRecorder_ListLogsClient>> ListLogs(const Context& ctx, const ListLogRequest& in,
                                                               const CallOptions& opts) override {
    return micro::ServerStreamCall<ListLogRequest, ListLogResponse>(*c, serviceName, "LogRecorder.ListLogs", ctx, in,
                                                                    opts);
  }
  Result<std::unique_ptr<LogRecorder_PutLogClient>> PutLog(const Context& ctx, const CallOptions& opts) override {
    return micro::ClientStreamCall<Log>(*c, serviceName, "LogRecorder.PutLog", ctx, opts);
  }
};

}  // namespace

std::shared_ptr<LogRecorderClient> NewLogRecorderClient(std::string service_name,
                                                        std::shared_ptr<micro::Client> client) {
  return std::make_shared<Stub>(std::move(service_name), std::move(client), "log");
}

}  // namespace log_pb
