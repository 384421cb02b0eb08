/*
 * Turns jobs, tasks and actions into key/value log entries and keeps secret action parameters out
 * of them. The Zap functions copy a record into a log field whose callback runs the matching
 * MarshalLogObject. Plain values go straight to the encoder, while parts that can hold actions
 * first pass through ReflectedFieldWithoutSecrets. That function searches the field by reflection
 * and, only if a secret is found, masks a private copy of the message before making the JSON text.
 * The caller's record is never changed.
 */
#include "common/proto/jobs/log_encoders.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <type_traits>

#include "common/protoutil/compact_text.h"
#include "common/protoutil/json_text.h"
#include "common/protoutil/json_writer.h"

namespace jobs {
namespace {

namespace pb = google::protobuf;
using dorvu::log::ObjectEncoder;

// The whole key is compared, with ASCII case folded, so "PASSWORD" counts.
bool IsSecretParameter(const std::string& key) { return dorvu::protoutil::EqualFoldAscii(key, "password"); }

// Visits every Action nested in `m` (at any depth, through every message
// field); `visit` returns true to stop the walk.
template <class Msg, class Visit>
bool ForEachAction(Msg& m, const Visit& visit) {
  // An action is visited before its own fields are walked, so the actions in its ChainedActions
  // are reached too, at whatever depth. The walk follows descriptors instead of named fields, so a
  // new message field that can hold actions is covered without a change here.
  const pb::Descriptor* d = m.GetDescriptor();
  if (auto* action = pb::DynamicCastToGenerated<Action>(&m)) {
    if (visit(*action)) return true;
  }
  const pb::Reflection* r = m.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* f = d->field(i);
    // Reflection presents a map as a repeated message field, so maps need their own test.
    // Parameters is such a map; the visitors read it through the typed accessor of Action.
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE || f->is_map()) continue;
    if (f->is_repeated()) {
      const int n = r->FieldSize(m, f);
      for (int k = 0; k < n; ++k) {
        // The template serves both a read-only search and an in-place change. The Mutable calls do
        // not compile for a const message, so the choice has to be made at compile time.
        if constexpr (std::is_const_v<Msg>) {
          if (ForEachAction(r->GetRepeatedMessage(m, f, k), visit)) return true;
        } else {
          if (ForEachAction(*r->MutableRepeatedMessage(&m, f, k), visit)) return true;
        }
      }
    } else if (r->HasField(m, f)) {
      // Only set fields get here. Without the HasField test, MutableMessage would create each
      // unset submessage and so change the record being walked.
      if constexpr (std::is_const_v<Msg>) {
        if (ForEachAction(r->GetMessage(m, f), visit)) return true;
      } else {
        if (ForEachAction(*r->MutableMessage(&m, f), visit)) return true;
      }
    }
  }
  return false;
}

// The walk ends at the first match, since one secret is enough to require masking.
bool HasSecretParameter(const pb::Message& m) {
  return ForEachAction(m, [](const Action& a) {
    for (const auto& [key, value] : a.parameters())
      if (IsSecretParameter(key)) return true;
    return false;
  });
}

// The visitor returns false even after a match, so that the walk goes on and every action is
// masked. Keys stay as they are; only the values are replaced.
void MaskSecretParameters(pb::Message* m) {
  ForEachAction(*m, [](Action& a) {
    for (auto& [key, value] : *a.mutable_parameters())
      if (IsSecretParameter(key)) value = kMaskedParameter;
    return false;
  });
}

// Whether the value of field `f` of `m` holds a secret parameter.
bool FieldHasSecret(const pb::Message& m, const pb::FieldDescriptor* f) {
  // Parameters of an action is answered first, because it is a map and the general test below
  // would return false for it.
  const Action* action = pb::DynamicCastToGenerated<Action>(&m);
  if (action != nullptr && f->number() == Action::kParametersFieldNumber) {
    const auto& params = action->parameters();
    return std::any_of(params.begin(), params.end(), [](const auto& kv) { return IsSecretParameter(kv.first); });
  }
  if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE || f->is_map()) return false;
  const pb::Reflection* r = m.GetReflection();
  if (!f->is_repeated()) return r->HasField(m, f) && HasSecretParameter(r->GetMessage(m, f));
  for (int i = 0; i < r->FieldSize(m, f); ++i)
    if (HasSecretParameter(r->GetRepeatedMessage(m, f, i))) return true;
  return false;
}

dorvu::log::TimePoint UnixSeconds(int32_t secs) {
  return dorvu::log::TimePoint(std::chrono::seconds(secs));
}

}  // namespace

std::string ReflectedFieldWithoutSecrets(const pb::Message& message, const char* field_name) {
  const pb::FieldDescriptor* f = message.GetDescriptor()->FindFieldByName(field_name);
  // Without a secret the message is written directly and no copy is made. A name that matches no
  // field also goes this way, since there is nothing to search.
  if (f == nullptr || !FieldHasSecret(message, f)) return dorvu::protoutil::PlainJsonField(message, field_name);
  // New() gives a message of the same type, so the descriptor `f` found on the original is valid
  // for the copy too.
  std::unique_ptr<pb::Message> copy(message.New());
  copy->CopyFrom(message);
  MaskSecretParameters(copy.get());
  return dorvu::protoutil::PlainJsonField(*copy, f);
}

// The order of the calls is the order of the keys in the line. Flags are written only when true,
// but the three texts and MaxConcurrency always, so an empty job still shows MaxConcurrency=0.
// TasksSilentUpdate is logged under the shorter key "Silent".
void MarshalLogObject(const Job* job, ObjectEncoder& enc) {
  if (job == nullptr) return;
  enc.AddString("ID", job->id());
  enc.AddString("Label", job->label());
  enc.AddString("Owner", job->owner());
  if (job->inactive()) enc.AddBool("Inactive", true);
  enc.AddInt32("MaxConcurrency", job->maxconcurrency());
  if (job->autoclean()) enc.AddBool("AutoClean", true);
  if (job->autostart()) enc.AddBool("AutoStart", true);
  if (job->taskssilentupdate()) enc.AddBool("Silent", true);
  enc.AddReflected("EventNames", *job, "EventNames");
  // Actions, and Tasks below, can contain action parameters and so need masking. EventNames and
  // Schedule cannot, and are handed over as they are.
  enc.AddReflectedJson("Actions", ReflectedFieldWithoutSecrets(*job, "Actions"));
  enc.AddReflected("Schedule", *job, "Schedule");
  enc.AddReflectedJson("Tasks", ReflectedFieldWithoutSecrets(*job, "Tasks"));
}

void MarshalLogObject(const Task* task, ObjectEncoder& enc) {
  if (task == nullptr) return;
  enc.AddString("ID", task->id());
  enc.AddString("Status", dorvu::protoutil::EnumText(task->status()));
  enc.AddString("StatusMessage", task->statusmessage());
  enc.AddString("TriggerOwner", task->triggerowner());
  enc.AddString("JobID", task->jobid());
  // Zero or a negative number counts as no time and the key is left out; otherwise an unset field
  // would be logged as the epoch.
  if (task->starttime() > 0) enc.AddTime("StartTime", UnixSeconds(task->starttime()));
  if (task->endtime() > 0) enc.AddTime("EndTime", UnixSeconds(task->endtime()));
  if (task->canstop()) enc.AddBool("CanStop", true);
  if (task->canpause()) enc.AddBool("CanPause", true);
  // The flag decides, not the number: a progress of 0.5 without the flag is not logged, while the
  // flag with progress 0 gives Progress=0.
  if (task->hasprogress()) {
    enc.AddBool("HasProgress", true);
    enc.AddFloat32("Progress", task->progress());
  }
}

void MarshalLogObject(const Action* action, ObjectEncoder& enc) {
  if (action == nullptr) return;
  enc.AddString("ID", action->id());
  enc.AddReflectedJson("Parameters", ReflectedFieldWithoutSecrets(*action, "Parameters"));
}

// The job is captured by value, so the callback stays valid when the caller's job changes or is
// destroyed. Each call pays for a full copy of the record; ZapId reads only the identifier.
dorvu::log::Field Zap(const Job& job) {
  return dorvu::log::Object("Job", [job](ObjectEncoder& enc) { MarshalLogObject(&job, enc); });
}

dorvu::log::Field Zap(const Task& task) {
  return dorvu::log::Object("Task", [task](ObjectEncoder& enc) { MarshalLogObject(&task, enc); });
}

dorvu::log::Field Zap(const Action& action) {
  return dorvu::log::Object("Action", [action](ObjectEncoder& enc) { MarshalLogObject(&action, enc); });
}

dorvu::log::Field ZapId(const Job* job) { return dorvu::log::String("JobId", job ? job->id() : std::string()); }

dorvu::log::Field ZapId(const Task* task) { return dorvu::log::String("TaskId", task ? task->id() : std::string()); }

dorvu::log::Field ZapId(const Action* action) {
  return dorvu::log::String("ActionId", action ? action->id() : std::string());
}

}  // namespace jobs
