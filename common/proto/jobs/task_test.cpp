/*
 * Checks the operation identifier and the log-free copy of a task. The identifier is tried with
 * full, short, empty and missing ids, the copy by comparing serialized bytes and then changing it.
 */
#include "common/proto/jobs/task.h"

#include <gtest/gtest.h>

namespace {

TEST(GetCtxOperationID, JobIdHyphenAndFirstEightBytesOfTheTaskId) {
  struct Case {
    const char* job_id;
    const char* task_id;
    const char* want;
  };
  const Case cases[] = {
      {"2f1e0b9a-0000-11ee-8000-000000000001", "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
       "2f1e0b9a-0000-11ee-8000-000000000001-6ba7b810"},
      {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "-6ba7b810"},
      {"job", "abc", "job-abc"},  // a short id is taken whole
      {"job", "", "job-"},
      {"", "", "-"},
  };
  for (const auto& c : cases) {
    jobs::Task t;
    t.set_jobid(c.job_id);
    t.set_id(c.task_id);
    EXPECT_EQ(jobs::GetCtxOperationID(&t), c.want) << c.job_id << " / " << c.task_id;
  }
  EXPECT_EQ(jobs::GetCtxOperationID(nullptr), "-");
}

// 36 bytes of job id, one hyphen and the first 8 bytes of the task id make 45.
TEST(GetCtxOperationID, FullLengthIdsGiveFortyFiveCharacters) {
  jobs::Task t;
  t.set_jobid(std::string(36, 'j'));
  t.set_id(std::string(36, 't'));
  EXPECT_EQ(jobs::GetCtxOperationID(&t).size(), 45u);
}

TEST(WithoutLogs, CopiesEveryFieldButTheActionLogs) {
  // Fields are given values here because one left unset would compare equal even if WithoutLogs
  // skipped it.
  jobs::Task t;
  t.set_id("t1");
  t.set_jobid("j1");
  t.set_status(jobs::Running);
  t.set_statusmessage("busy");
  t.set_triggerowner("admin");
  t.set_starttime(10);
  t.set_endtime(20);
  t.set_canstop(true);
  t.set_canpause(true);
  t.set_hasprogress(true);
  t.set_progress(0.5f);
  for (int i = 0; i < 3; ++i) t.add_actionslogs()->mutable_action()->set_id("a" + std::to_string(i));

  jobs::Task copy = jobs::WithoutLogs(t);
  EXPECT_EQ(copy.actionslogs_size(), 0);
  EXPECT_EQ(t.actionslogs_size(), 3);

  // The wanted record comes from a full copy with its logs cleared, so the comparison doesn't
  // depend on the list of fields in WithoutLogs.
  jobs::Task expected = t;
  expected.clear_actionslogs();
  EXPECT_EQ(copy.SerializeAsString(), expected.SerializeAsString());

  // The copy shares nothing with the task.
  copy.add_actionslogs();
  // Changing the copy must leave the original's three logs and its status message as they were.
  copy.set_statusmessage("changed");
  EXPECT_EQ(t.actionslogs_size(), 3);
  EXPECT_EQ(t.statusmessage(), "busy");
}

}  // namespace
