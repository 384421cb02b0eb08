// Hand-written helpers of the task record (`jobs.Task`): its context
// operation identifier and its copy without action logs.
//
// Thread-safe (pure functions over const records).
#pragma once

#include <string>

#include "common/proto/jobs/jobs.pb.h"

namespace jobs {

// The task's context operation identifier: its JobID, "-", and the first 8
// bytes of its ID (the whole ID when it is shorter). A missing task reads as
// empty JobID and ID, giving "-".
std::string GetCtxOperationID(const Task* task);

// A new task with every field of `task` except ActionsLogs, which is empty.
// The copy shares nothing with `task`.
Task WithoutLogs(const Task& task);

}  // namespace jobs
