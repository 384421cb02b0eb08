// Hand-written operations of the message passed from action to action
// (`jobs.ActionMessage`): appending and reading the output chain, and copies
// that carry other nodes, other users or one more output.
//
// Every copy is an independent value: changing one copy (appending an output,
// editing a node) never shows in another or in the source message.
// Thread-safe as far as the messages are: functions taking a const message
// only read it.
#pragma once

#include <vector>

#include <google/protobuf/repeated_ptr_field.h>

#include "common/error.h"
#include "common/proto/jobs/jobs.pb.h"

namespace jobs {

// Stamps `output` with the current Unix seconds when its Time is 0 (the
// caller's record is stamped), then appends it to the end of the chain.
void AppendOutput(ActionMessage* message, ActionOutput* output);

// The most recent output, or nullptr when the chain is empty.
const ActionOutput* GetLastOutput(const ActionMessage& message);

// The chain, oldest first (an empty chain when the message has none).
google::protobuf::RepeatedPtrField<ActionOutput>* GetOutputs(ActionMessage* message);

// A copy whose Nodes hold just `node`, or nothing when no node is given.
ActionMessage WithNode(const ActionMessage& message, const tree::Node* node = nullptr);
// A copy whose Nodes are exactly `nodes`, in order.
ActionMessage WithNodes(const ActionMessage& message, const std::vector<tree::Node>& nodes);

// A copy whose Users hold just `user`, or nothing when no user is given.
ActionMessage WithUser(const ActionMessage& message, const idm::User* user = nullptr);
// A copy whose Users are exactly `users`, in order.
ActionMessage WithUsers(const ActionMessage& message, const std::vector<idm::User>& users);

// A copy with one more output whose ErrorString is the error's text.
ActionMessage WithError(const ActionMessage& message, const dorvu::Error& error);
// A copy with one more output marked Ignored.
ActionMessage WithIgnore(const ActionMessage& message);

}  // namespace jobs
