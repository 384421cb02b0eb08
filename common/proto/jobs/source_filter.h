// The source filter of a job action (`jobs.SourceFilter`): lets a message's
// nodes and users through only when the previous action's output, or the
// request's source, passes the filter's criteria.
//
// Pure functions; safe to call from any thread.
#pragma once

#include "common/proto/jobs/action_message.h"
#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/service/common.pb.h"

namespace jobs {

// The message unchanged when it passes, else the message with empty Nodes and
// Users (Event, Activities and OutputChain stay).
ActionMessage Filter(const SourceFilter& filter, const ActionMessage& message);

// True when `output` passes the success, failure and text criteria of `query`.
bool filterOutput(const service::ActionOutputQuery& query, const ActionOutput& output);

}  // namespace jobs
