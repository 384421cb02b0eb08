// Structured-log encoders of the job records: `Job`, `Task` and `Action`
// write themselves into log lines under the keys "Job", "Task" and "Action",
// and by identifier as "JobId", "TaskId" and "ActionId".
//
// No password ever reaches a log line: users nested anywhere in a job, task
// or action (selectors, filters, action messages) are written without
// `Password`/`OldPassword`, and an action parameter named "password" (in any
// case) is written as "**REDACTED**".
//
// Thread-safe (pure functions over const records; a Zap field owns a copy).
#pragma once

#include <string>

#include "common/log/field.h"
#include "common/proto/jobs/jobs.pb.h"

namespace jobs {

// The text written in place of a secret action parameter.
inline constexpr const char* kMaskedParameter = "**REDACTED**";

// Each writes nothing for a missing record.
void MarshalLogObject(const Job* job, dorvu::log::ObjectEncoder& enc);
void MarshalLogObject(const Task* task, dorvu::log::ObjectEncoder& enc);
void MarshalLogObject(const Action* action, dorvu::log::ObjectEncoder& enc);

dorvu::log::Field Zap(const Job& job);        // "Job"
dorvu::log::Field Zap(const Task& task);      // "Task"
dorvu::log::Field Zap(const Action& action);  // "Action"

// The record's ID as text, empty for a missing record.
dorvu::log::Field ZapId(const Job* job);        // "JobId"
dorvu::log::Field ZapId(const Task* task);      // "TaskId"
dorvu::log::Field ZapId(const Action* action);  // "ActionId"

// The reflected JSON form of one field of `message` with every secret action
// parameter nested in it masked (passwords of users are never written by the
// reflected form itself).
std::string ReflectedFieldWithoutSecrets(const google::protobuf::Message& message, const char* field_name);

}  // namespace jobs
