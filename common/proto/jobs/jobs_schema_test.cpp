// The jobs schema as the wire contract: message indices, field numbers in
// declared order, JSON names, enum tables and the binary layout.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/proto/jobs/jobs.pb.h"
#include "common/proto/testing/wire.h"

namespace {

using dorvu::prototest::DeclaredFieldList;
using dorvu::prototest::Hex;
using dorvu::prototest::Unspaced;

// The position of a name in the list is the index its message must have: "Job" stands at 5, so its
// descriptor must report index 5. A message inserted in the middle of the schema moves every later
// one and fails here, although field numbers and encoded bytes stay as they were.
TEST(JobsSchema, MessagesStandInTheirIndexOrder) {
  const std::vector<std::string> names = {
      "NodesSelector", "UsersSelector", "SourceFilter", "Schedule", "Action", "Job", "JobChangeEvent",
      "TaskChangeEvent", "PutJobRequest", "PutJobResponse", "GetJobRequest", "GetJobResponse",
      "DeleteJobRequest", "DeleteJobResponse", "ListJobsRequest", "ListJobsResponse", "ListTasksRequest",
      "ListTasksResponse", "PutTaskRequest", "PutTaskResponse", "DeleteTasksRequest", "DeleteTasksResponse",
      "DetectStuckTasksRequest", "DetectStuckTasksResponse", "Task", "CtrlCommand", "CtrlCommandResponse",
      "ActionLog", "JobTriggerEvent", "ActionOutput", "ActionMessage"};
  const auto* file = jobs::Job::descriptor()->file();
  EXPECT_EQ(file->name(), "jobs.proto");
  // The loop below looks up only the listed names, so this count is what catches a message added
  // to the schema but not to the list.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    // The lookup goes by full name instead of by position, so that a moved message is reported
    // with its own name. The null check must be fatal, because the next line reads the descriptor.
    const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("jobs." + names[i]);
    ASSERT_NE(d, nullptr) << names[i];
    EXPECT_EQ(d->index(), static_cast<int>(i)) << names[i];
  }
  // The imports are compared as an ordered list, so swapping two of them fails just as adding or
  // removing one does.
  std::vector<std::string> deps;
  for (int i = 0; i < file->dependency_count(); ++i) deps.push_back(file->dependency(i)->name());
  EXPECT_EQ(deps, (std::vector<std::string>{"google/protobuf/any.proto", "common.proto", "tree.proto", "idm.proto",
                                            "activitystream.proto"}));
}

// Each row pins two things at once: the number of a field, which decides its bytes, and its place
// in the declaration, which decides where the text forms print it. In Job the two differ:
// Languages has number 10 but stands between Inactive:4 and EventNames:5.
TEST(JobsSchema, FieldsInDeclaredOrderWithTheirNumbers) {
  struct Case {
    const char* message;
    const char* fields;
  };
  // Gaps in the numbers are part of the expectation: UsersSelector has no 4 and Job has no 13, and
  // a field that took such a number would change the row. Messages without a row, such as
  // PutJobRequest, get no check of their field numbers from this table.
  const Case cases[] = {
      {"NodesSelector", "All:1 Pathes:2 Nodes:3 Query:4 Collect:5"},
      {"UsersSelector", "All:1 Users:2 Query:3 Collect:5"},
      {"SourceFilter", "Query:1"},
      {"Schedule", "Iso8601Schedule:1 Iso8601MinDelta:3"},
      {"Action",
       "ID:1 NodesSelector:2 UsersSelector:3 NodesFilter:4 UsersFilter:5 SourceFilter:6 Parameters:7 "
       "ChainedActions:8"},
      {"Job",
       "ID:1 Label:2 Owner:3 Inactive:4 Languages:10 EventNames:5 Schedule:6 AutoStart:7 AutoClean:11 Actions:8 "
       "MaxConcurrency:9 TasksSilentUpdate:12 Tasks:14 NodeEventFilter:15 UserEventFilter:16"},
      {"JobChangeEvent", "JobUpdated:1 JobRemoved:2"},
      {"TaskChangeEvent", "TaskUpdated:1 Job:2"},
      {"GetJobRequest", "JobID:1 LoadTasks:2"},
      {"DeleteJobRequest", "JobID:1 CleanableJobs:2"},
      {"DeleteJobResponse", "Success:1 DeleteCount:2"},
      {"ListJobsRequest", "Owner:1 EventsOnly:2 TimersOnly:3 LoadTasks:4 JobIDs:5 TasksOffset:6 TasksLimit:7"},
      {"ListTasksRequest", "JobID:1 Status:2"},
      {"DeleteTasksRequest", "JobId:1 TaskID:2 Status:3 PruneLimit:4"},
      {"DeleteTasksResponse", "Deleted:1"},
      {"DetectStuckTasksRequest", "Since:1"},
      {"DetectStuckTasksResponse", "FixedTaskIds:1"},
      {"Task",
       "ID:1 JobID:2 Status:3 StatusMessage:4 TriggerOwner:5 StartTime:6 EndTime:7 CanStop:8 CanPause:9 "
       "HasProgress:10 Progress:11 ActionsLogs:12"},
      {"CtrlCommand", "Cmd:1 JobId:2 TaskId:3 OwnerId:4"},
      {"CtrlCommandResponse", "Msg:1"},
      {"ActionLog", "Action:1 InputMessage:2 OutputMessage:3"},
      {"JobTriggerEvent", "JobID:1 Schedule:2 RunNow:3"},
      {"ActionOutput", "Success:1 RawBody:2 StringBody:3 JsonBody:4 ErrorString:5 Ignored:6 Time:7"},
      {"ActionMessage", "Event:1 Nodes:2 Users:3 Activities:4 OutputChain:5"},
  };
  // A non-fatal check lets one run report every message that differs.
  for (const auto& c : cases) EXPECT_EQ(DeclaredFieldList(std::string("jobs.") + c.message), c.fields);
}

// Protobuf derives a JSON name by dropping underscores and capitalising the letter after each, so
// a field called job_id would become jobId and fail here. Names such as JobID pass through
// unchanged, which lets JSON use the schema's own spelling.
TEST(JobsSchema, JsonNamesAreTheFieldNames) {
  const auto* file = jobs::Job::descriptor()->file();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* d = file->message_type(i);
    for (int f = 0; f < d->field_count(); ++f) {
      EXPECT_EQ(d->field(f)->json_name(), d->field(f)->name()) << d->full_name();
    }
  }
}

// Both enums are dense and start at 0, so the place of a name in its list is also its number:
// Finished must be 3 and Error 7. A value put in the middle would renumber the ones after it and
// change the meaning of stored or sent numbers.
TEST(JobsSchema, EnumTables) {
  const auto* status = jobs::TaskStatus_descriptor();
  const auto* command = jobs::Command_descriptor();
  EXPECT_EQ(status->full_name(), "jobs.TaskStatus");
  EXPECT_EQ(status->index(), 0);
  EXPECT_EQ(command->full_name(), "jobs.Command");
  EXPECT_EQ(command->index(), 1);
  const std::vector<std::string> statuses = {"Unknown",     "Idle",   "Running", "Finished", "Interrupted",
                                             "Paused",      "Any",    "Error",   "Queued"};
  const std::vector<std::string> commands = {"None",    "Pause",    "Resume", "Stop",
                                             "Delete",  "RunOnce",  "Inactive", "Active"};
  // This has to be fatal: value(i) may not be called with an index past the last value. It also
  // catches a value added at the end, which the loop would not reach.
  ASSERT_EQ(status->value_count(), static_cast<int>(statuses.size()));
  for (size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_EQ(status->value(i)->name(), statuses[i]);
    EXPECT_EQ(status->value(i)->number(), static_cast<int>(i));
  }
  ASSERT_EQ(command->value_count(), static_cast<int>(commands.size()));
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(command->value(i)->name(), commands[i]);
    EXPECT_EQ(command->value(i)->number(), static_cast<int>(i));
  }
}

// The operations are flattened into one string in declared order, so a renamed, moved or added
// method, or a changed streaming mode, shows as a text difference.
TEST(JobsSchema, ServicesAndOperations) {
  const auto* file = jobs::Job::descriptor()->file();
  // Fatal, because service(0) and service(1) are read below without a further check.
  ASSERT_EQ(file->service_count(), 2);
  const auto* js = file->service(0);
  EXPECT_EQ(js->full_name(), "jobs.JobService");
  std::string ops;
  for (int i = 0; i < js->method_count(); ++i) {
    const auto* m = js->method(i);
    // "<" marks a client stream and ">" a server stream: ListJobs> answers with a stream,
    // PutTaskStream<> streams both ways, and a bare name is a single request and reply. Every
    // entry ends in a space, the last one too, so the expected text does as well.
    ops += m->name() + (m->client_streaming() ? "<" : "") + (m->server_streaming() ? ">" : "") + " ";
  }
  EXPECT_EQ(ops,
            "PutJob GetJob DeleteJob ListJobs> PutTask PutTaskStream<> ListTasks> DeleteTasks DetectStuckTasks ");
  EXPECT_EQ(file->service(1)->full_name(), "jobs.TaskService");
  EXPECT_EQ(file->service(1)->method(0)->name(), "Control");
}

// A packed list has one tag and one length for all its values. 1a is field 3 with wire type 2
// (3*8+2=26), 02 is the length in bytes, and 03 07 are Finished and Error. 20 03 is then field 4
// as a varint (4*8=32) with the value 3. Unpacked, the statuses would read 1803 1807 instead.
TEST(JobsWire, RepeatedStatusIsOnePackedRun) {
  jobs::DeleteTasksRequest req;
  req.add_status(jobs::Finished);
  req.add_status(jobs::Error);
  req.set_prunelimit(3);
  EXPECT_EQ(Hex(req.SerializeAsString()), Unspaced("1a020307 2003"));
}

}  // namespace
