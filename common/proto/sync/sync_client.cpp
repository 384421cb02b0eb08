#include "common/proto/sync/sync_client.h"

#include <utility>

#include "common/micro/stub.h"

namespace sync_pb {
namespace {

namespace micro = dorvu::micro;

class syncEndpointClient final : public SyncEndpointClient {
 public:
  syncEndpointClient(std::string service_name, std::shared_ptr<micro::Client> c)
      : c_(micro::ClientOrDefault(std::move(c))), serviceName_(micro::ServiceNameOr(std::move(service_name), "sync")) {}

  dorvu::Result<ResyncResponse> TriggerResync(const dorvu::context::Context& ctx, const ResyncRequest& in,
                                              const std::vector<micro::CallOption>& opts) override {
    return micro::UnaryCall<ResyncResponse>(*c_, serviceName_, "SyncEndpoint.TriggerResync", ctx, in, opts);
  }

 private:
  const std::shared_ptr<micro::Client> c_;
  const std::string serviceName_;
};

}  // namespace

std::shared_ptr<SyncEndpointClient> NewSyncEndpointClient(std::string service_name,
                                                          std::shared_ptr<dorvu::micro::Client> client) {
  return std::make_shared<syncEndpointClient>(std::move(service_name), std::move(client));
}

}  // namespace sync_pb
