// The node selector of a job action (`jobs.NodesSelector`): selection of nodes
// from given paths or from the search or tree service, and its use as the
// action's node filter.
//
// The filter functions are pure and safe from any thread. Select runs in a task
// of its own and shares nothing but its output channel.
#pragma once

#include <string>

#include "common/proto/jobs/action_message.h"
#include "jobs.pb.h"
#include "tree.pb.h"

namespace jobs {

// True when the selection is to be collected into one message.
bool MultipleSelection(const NodesSelector& selector);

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
