// The node selector of a job action (`jobs.NodesSelector`): selection of nodes
// from given paths or from the search or tree service, and its use as the
// action's node filter.
//
// The filter functions are pure and safe from any thread. Select runs in a task
// of its own and shares nothing but its output channel.
#pragma once

#include <memory>
#include <string>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/client.h"
#include "common/proto/jobs/action_message.h"
#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/jobs/selector.h"
#include "common/proto/tree/tree.pb.h"

namespace jobs {

// True when the selection is to be collected into one message.
bool MultipleSelection(const NodesSelector& selector);

// Sends the selected nodes on `objects`, then its completion: a node per path
// when Pathes is set (no service is called), else the nodes that the search
// service (free-text or content criteria) or the tree service finds for the
// first sub-query of Query, else nothing. Gives the error of decoding that
// sub-query, of opening the search, or of a receive that failed before the
// end of the stream (after the nodes received until then); an error too when
// `objects` was closed under it, without a completion then.
dorvu::Error Select(const NodesSelector& selector, std::shared_ptr<dorvu::micro::Client> client,
                    const dorvu::context::Context& ctx, NodeChannel& objects);

// The message with its nodes narrowed to those that pass the selector's paths
// and criteria; unchanged when it carries no node or the selector has All.
ActionMessage Filter(const NodesSelector& selector, const ActionMessage& message);

// True when `node` passes every criterion of `query` that a node alone can
// answer (paths, sizes, dates, type, file name, extension).
bool evaluateSingleQuery(const tree::Query& query, const tree::Node& node);

// The name the criteria test: the node's "name" metadata, else the last
// element of its path.
std::string NodeName(const tree::Node& node);

}  // namespace jobs
