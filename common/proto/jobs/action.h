// The selection pipeline of a job action (`jobs.Action`): one incoming
// message filtered by the action's filters, then turned by its selectors into
// the messages the action runs on.
//
// ApplyFilters and HasSelectors are pure. ToMessages and ResolveSelectors
// start a Pipeline (see pipeline.h) and return its handle at once; the
// messages and then one completion arrive on the caller's channel, which may
// be read from the calling thread.
#pragma once

#include <memory>

#include "common/context/context.h"
#include "common/micro/client.h"
#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/jobs/pipeline.h"

namespace jobs {

// True when the action has a node selector or a users selector.
bool HasSelectors(const Action& action);

// The message after the node filter, the users filter and the source filter,
// in that order. Filters narrow or empty the message but never withhold it.
ActionMessage ApplyFilters(const Action& action, const ActionMessage& message);

// Filters `start`, then resolves the action's selectors over it (or passes
// the filtered message through when it has none). Selections reach the
// search, tree and user services through `client` with `ctx`.
std::unique_ptr<Pipeline> ToMessages(const Action& action, const ActionMessage& start,
                                     std::shared_ptr<dorvu::micro::Client> client, const dorvu::context::Context& ctx,
                                     std::shared_ptr<MessageChannel> output);

// As ToMessages without the filters.
std::unique_ptr<Pipeline> ResolveSelectors(const Action& action, const ActionMessage& start,
                                           std::shared_ptr<dorvu::micro::Client> client,
                                           const dorvu::context::Context& ctx, std::shared_ptr<MessageChannel> output);

}  // namespace jobs
