#include "common/proto/log/log_client.h"

namespace log_pb {

namespace {

using dorvu::Result;
namespace micro = dorvu::micro;

class Stub final : public LogRecorderClient {
 public:
  Stub(std::string name, std::shared_ptr<micro::Client> c) : name_(std::move(name)), c_(std::move(c)) {}

  Result<std::unique_ptr<LogRecorder_AggregatedLogsClient>> AggregatedLogs(const Context& ctx,
                                                                           const TimeRangeRequest& in,
                                                                           const CallOptions& opts) override {
    return micro::ServerStreamCall<TimeRangeRequest, TimeRangeResponse>(*c_, name_, "LogRecorder.AggregatedLogs",
                                                                        ctx, in, opts);
  }
  Result<DeleteLogsResponse> DeleteLogs(const Context& ctx, const ListLogRequest& in,
                                        const CallOptions& opts) override {
    return micro::UnaryCall<DeleteLogsResponse>(*c_, name_, "LogRecorder.DeleteLogs", ctx, in, opts);
  }
  Result<std::unique_ptr<LogRecorder_ListLogsClient>> ListLogs(const Context& ctx, const ListLogRequest& in,
                                                               const CallOptions& opts) override {
    return micro::ServerStreamCall<ListLogRequest, ListLogResponse>(*c_, name_, "LogRecorder.ListLogs", ctx, in,
                                                                    opts);
  }
  Result<std::unique_ptr<LogRecorder_PutLogClient>> PutLog(const Context& ctx, const CallOptions& opts) override {
    return micro::ClientStreamCall<Log>(*c_, name_, "LogRecorder.PutLog", ctx, opts);
  }

 private:
  std::string name_;
  std::shared_ptr<micro::Client> c_;
};

}  // namespace

std::shared_ptr<LogRecorderClient> NewLogRecorderClient(std::string service_name,
                                                        std::shared_ptr<micro::Client> client) {
  return std::make_shared<Stub>(micro::ServiceNameOr(std::move(service_name), "log"),
                                micro::ClientOrDefault(std::move(client)));
}

}  // namespace log_pb
