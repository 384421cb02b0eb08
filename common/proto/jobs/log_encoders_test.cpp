/*
 * Checks the exact log text of jobs, tasks and actions, and that passwords planted at many depths
 * stay out of it. Records are written either directly through MarshalLogObject or through the
 * field that Zap makes, and a recording encoder turns the calls into one line of key=value pairs.
 * Comparing whole lines pins key order, omitted keys and value format together. The last test
 * covers the keys of the field makers and their independence from the source record.
 */
#include "common/proto/jobs/log_encoders.h"

#include <gtest/gtest.h>

#include "common/proto/testing/record_encoder.h"

namespace {

using dorvu::prototest::Record;
using dorvu::prototest::RecordEncoder;

// The type of the record picks the MarshalLogObject overload, so one helper serves jobs, tasks and
// actions.
template <class T>
std::string Marshal(const T& record) {
  RecordEncoder enc;
  jobs::MarshalLogObject(&record, enc);
  return enc.text();
}

TEST(JobLog, KeysInOrderAndOnlyTheTrueFlags) {
  struct Case {
    const char* name;
    jobs::Job job;
    const char* want;
  };
  // The untouched job shows which keys are written unconditionally: its line has no flag but still
  // has empty texts, lists and schedule.
  jobs::Job empty;
  jobs::Job flags;
  flags.set_id("j1");
  flags.set_label("L");
  flags.set_owner("varlo.system.user");
  flags.set_inactive(true);
  // AutoStart is set before AutoClean and has the lower field number, yet the line has AutoClean
  // first: the encoder alone decides the order.
  flags.set_autostart(true);
  flags.set_autoclean(true);
  flags.set_taskssilentupdate(true);
  flags.set_maxconcurrency(4);
  flags.add_languages("en");  // never logged
  flags.add_eventnames("NODE_CHANGE:0");
  flags.mutable_schedule()->set_iso8601schedule("R/2012-06-04T19:25:16.828696-07:00/PT10M");
  flags.add_actions()->set_id("actions.scheduler.fake");
  flags.add_tasks()->set_id("t1");
  // A value that must not show up. As the whole line is compared, logging the node filter would
  // fail the test.
  flags.mutable_nodeeventfilter()->add_pathes("/never");
  const Case cases[] = {
      {"empty", empty,
       R"(ID="" Label="" Owner="" MaxConcurrency=0 EventNames=[] Actions=[] Schedule={} Tasks=[])"},
      {"flags", flags,
       R"(ID="j1" Label="L" Owner="varlo.system.user" Inactive=true MaxConcurrency=4 AutoClean=true )"
       R"(AutoStart=true Silent=true EventNames=["NODE_CHANGE:0"] Actions=[{"ID":"actions.scheduler.fake"}] )"
       R"(Schedule={"Iso8601Schedule":"R/2012-06-04T19:25:16.828696-07:00/PT10M"} Tasks=[{"ID":"t1"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(Marshal(c.job), c.want) << c.name;
}

// All planted secrets begin with "hunter2", so one search per line covers them, and the ending of
// a leaked one tells where it came from.
TEST(JobLog, NoPasswordAppearsAnywhere) {
  jobs::Job job;
  job.set_id("j1");
  auto* action = job.add_actions();
  action->set_id("actions.auth.sync-config");
  (*action->mutable_parameters())["password"] = "hunter2-param";
  (*action->mutable_parameters())["user"] = "admin";
  // User passwords are separate from action parameters: here the field itself must be missing from
  // the output, while a parameter keeps its key and gets a masked value.
  auto* user = action->mutable_usersselector()->add_users();
  user->set_login("alice");
  user->set_password("hunter2-user");
  user->set_oldpassword("hunter2-old");
  // Covers two rules at once: an action nested in another action, and a key in upper case.
  auto* chained = action->add_chainedactions();
  (*chained->mutable_parameters())["PASSWORD"] = "hunter2-chained";
  // The deepest route: job, task, action log, and from there both a user in the input message and
  // the parameters of the logged action.
  auto* log = job.add_tasks()->add_actionslogs();
  log->mutable_inputmessage()->add_users()->set_password("hunter2-message");
  (*log->mutable_action()->mutable_parameters())["password"] = "hunter2-task";
  job.mutable_usereventfilter()->add_users()->set_password("hunter2-filter");

  // The job and the action go through both routes, direct and by field; the task is also written
  // alone.
  const std::string lines[] = {Marshal(job), Record(jobs::Zap(job)), Marshal(*action), Record(jobs::Zap(*action)),
                               Marshal(job.tasks(0))};
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    // The search is case-sensitive: it finds the user fields Password and OldPassword, but not the
    // parameter keys "password" and "PASSWORD", which may stay in the line.
    EXPECT_EQ(line.find("Password"), std::string::npos) << line;
  }
  // These three guard against hiding too much: the masked key, the harmless parameter and the
  // login must still be readable.
  EXPECT_NE(lines[0].find(R"("password":"**REDACTED**")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("user":"admin")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("Login":"alice")"), std::string::npos) << lines[0];
  // Protobuf maps have no fixed iteration order, so this exact text relies on the JSON form
  // putting "password" before "user". The users of the selector are absent because an action logs
  // just its ID and Parameters.
  EXPECT_EQ(lines[2], R"(ID="actions.auth.sync-config" Parameters={"password":"**REDACTED**","user":"admin"})");
  // The job itself keeps its values.
  EXPECT_EQ(job.actions(0).parameters().at("password"), "hunter2-param");
}

TEST(TaskLog, KeysInOrderTimesAndProgress) {
  struct Case {
    const char* name;
    jobs::Task task;
    const char* want;
  };
  // Builds a task with the ID "t1" and lets the caller set the rest, so each row shows only what
  // matters to it.
  auto task = [](auto fill) {
    jobs::Task t;
    t.set_id("t1");
    fill(t);
    return t;
  };
  const Case cases[] = {
      {"empty", jobs::Task(), R"(ID="" Status="Unknown" StatusMessage="" TriggerOwner="" JobID="")"},
      {"times", task([](jobs::Task& t) {
         t.set_status(jobs::Running);
         t.set_jobid("j1");
         t.set_starttime(1);
         // A negative end time is treated like an unset one, so the expected line has StartTime=@1
         // and no EndTime.
         t.set_endtime(-5);
         t.set_canstop(true);
         t.set_canpause(true);
       }),
       R"(ID="t1" Status="Running" StatusMessage="" TriggerOwner="" JobID="j1" StartTime=@1 CanStop=true )"
       R"(CanPause=true)"},
      {"progress without flag", task([](jobs::Task& t) { t.set_progress(0.5f); }),
       R"(ID="t1" Status="Unknown" StatusMessage="" TriggerOwner="" JobID="")"},
      {"flag with zero progress", task([](jobs::Task& t) { t.set_hasprogress(true); }),
       R"(ID="t1" Status="Unknown" StatusMessage="" TriggerOwner="" JobID="" HasProgress=true Progress=0)"},
      {"unnamed status", task([](jobs::Task& t) {
         // A status without a name is logged as its digits, "42".
         t.set_status(static_cast<jobs::TaskStatus>(42));
         t.set_endtime(7);
         // Action logs are not part of a task's line, so this ID must not appear.
         t.add_actionslogs()->mutable_action()->set_id("never");
       }),
       R"(ID="t1" Status="42" StatusMessage="" TriggerOwner="" JobID="" EndTime=@7)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Marshal(c.task), c.want) << c.name;
}

TEST(JobsLog, FieldMakers) {
  jobs::Job job;
  job.set_id("j1");
  jobs::Task task;
  task.set_id("t1");
  jobs::Action action;
  action.set_id("a1");
  struct Case {
    dorvu::log::Field field;
    const char* key;
    const char* text;
  };
  // The casts are needed to choose an overload: a bare nullptr would fit all three ZapId
  // functions. A missing record still gives a field with its key and an empty text.
  const Case cases[] = {
      {jobs::ZapId(&job), "JobId", "j1"},       {jobs::ZapId(static_cast<const jobs::Job*>(nullptr)), "JobId", ""},
      {jobs::ZapId(&task), "TaskId", "t1"},     {jobs::ZapId(static_cast<const jobs::Task*>(nullptr)), "TaskId", ""},
      {jobs::ZapId(&action), "ActionId", "a1"}, {jobs::ZapId(static_cast<const jobs::Action*>(nullptr)), "ActionId", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.field.key(), c.key);
    EXPECT_EQ(c.field.type(), dorvu::log::Field::Type::kString);
    EXPECT_EQ(c.field.text(), c.text);
  }
  EXPECT_EQ(jobs::Zap(job).key(), "Job");
  EXPECT_EQ(jobs::Zap(task).key(), "Task");
  EXPECT_EQ(jobs::Zap(action).key(), "Action");
  EXPECT_EQ(Record(jobs::Zap(action)), R"(Action={ID="a1" Parameters={}})");
  // The field owns a copy: later changes to the record do not show.
  jobs::Task later = task;
  auto field = jobs::Zap(later);
  // Changed after the field was made but before it is encoded, so a field that held a reference
  // would print "changed".
  later.set_id("changed");
  EXPECT_EQ(Record(field), R"(Task={ID="t1" Status="Unknown" StatusMessage="" TriggerOwner="" JobID=""})");
}

}  // namespace
