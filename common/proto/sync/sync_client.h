// Client stub of the resynchronisation endpoint (`sync.SyncEndpoint`): asks
// the service it is built for (such as a data source's index) to resynchronise.
// The generated messages live in the C++ namespace sync_pb (package "sync").
//
// A stub keeps only its RPC client and the registry name of its target; it
// may be used by several threads as far as its client allows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/client.h"
#include "common/proto/sync/sync.pb.h"

namespace sync_pb {

class SyncEndpointClient {
 public:
  virtual ~SyncEndpointClient() = default;
  // Success false in the answer is the service's answer, not a failed call.
  virtual dorvu::Result<ResyncResponse> TriggerResync(const dorvu::context::Context& ctx, const ResyncRequest& in,
                                                      const std::vector<dorvu::micro::CallOption>& opts = {}) = 0;
};

// A stub for the service registered as `service_name` ("sync" when empty),
// calling through `client` (a new client of the framework with its default
// options when null).
std::shared_ptr<SyncEndpointClient> NewSyncEndpointClient(std::string service_name,
                                                          std::shared_ptr<dorvu::micro::Client> client);

}  // namespace sync_pb
