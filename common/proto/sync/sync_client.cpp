/*
 * Implements the resynchronisation stub: the factory builds a class private to this file, whose
 * one method forwards to a unary RPC call.
 */
#include "common/proto/sync/sync_client.h"

#include <utility>

#include "common/micro/stub.h"

namespace sync_pb {
namespace {

namespace micro = dorvu::micro;

class syncEndpointClient final : public SyncEndpointClient, micro::StubFields {
 public:
  using StubFields::StubFields;

  dorvu::Result<ResyncResponse> TriggerResync(const dorvu::context::Context& ctx, const ResyncRequest& in,
                                              const std::vector<micro::CallOption>& opts) override {
    // The response type is spelled out because it appears in no argument; the request type follows
    // from the message passed.
    return micro::UnaryCall<ResyncResponse>(*c, serviceName, "SyncEndpoint.TriggerResync", ctx, in, opts);
  }
};

}  // namespace

std::shared_ptr<SyncEndpointClient> NewSyncEndpointClient(std::string service_name,
                                                          std::shared_ptr<dorvu::micro::Client> client) {
  return std::make_shared<syncEndpointClient>(std::move(service_name), std::move(client), "sync");
}

}  // namespace sync_pb
