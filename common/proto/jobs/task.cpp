/*
 * Builds a task's operation identifier and its log-free copy from the record's fields, leaving the
 * given task unchanged.
 */
#include "common/proto/jobs/task.h"

namespace jobs {

std::string GetCtxOperationID(const Task* task) {
  if (task == nullptr) return "-";
  std::string out = task->jobid();
  out += '-';
  out.append(task->id(), 0, 8);  // shorter ids are taken whole
  return out;
}

Task WithoutLogs(const Task& task) {
  // Fields are copied one by one so that the logs are never duplicated; a field added to the
  // record must be added here too.
  Task copy;
  copy.set_id(task.id());
  copy.set_jobid(task.jobid());
  copy.set_status(task.status());
  copy.set_statusmessage(task.statusmessage());
  copy.set_triggerowner(task.triggerowner());
  copy.set_starttime(task.starttime());
  copy.set_endtime(task.endtime());
  copy.set_canstop(task.canstop());
  copy.set_canpause(task.canpause());
  copy.set_hasprogress(task.hasprogress());
  copy.set_progress(task.progress());
  return copy;
}

}  // namespace jobs
