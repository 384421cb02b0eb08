// The process's RPC client and server factories and their process-wide option
// lists. The registry switch appends to the lists at start-up; every
// NewClient/NewServer reads them as they stand then.
//
// The lists are written at start-up only, before any other thread reads them
// (they are guarded all the same). NewClient and NewServer may be called from
// any thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/micro/client.h"
#include "common/micro/server.h"

namespace dorvu::micro {

using ClientOptionFactory = std::function<ClientOption()>;
using ServerOptionFactory = std::function<ServerOption()>;

// Appends to clientOpts / serverOpts.
void AppendClientOptionFactory(ClientOptionFactory f);
void AppendServerOptionFactory(ServerOptionFactory f);

// The process's RPC client: the caller's options, then one option from each
// factory of clientOpts (called now, in order), a 10-minute request time-out
// and the span decorator (innermost, next to the transport).
std::shared_ptr<Client> NewClient(std::vector<ClientOption> opts = {});

// A server from the caller's options followed by one option from each
// factory of serverOpts.
std::shared_ptr<Server> NewServer(std::vector<ServerOption> opts = {});

}  // namespace dorvu::micro
