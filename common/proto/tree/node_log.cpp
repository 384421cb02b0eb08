/*
 * Turns tree records into structured-log output in two steps. The MarshalLogObject overloads write
 * the set fields of a record into an encoder, and the Zap functions hand a record and its overload
 * to RecordObject, which makes the log field. Small helpers drop empty texts and numbers that are
 * not positive, so a default record encodes to nothing.
 */
#include "common/proto/tree/node_log.h"

#include "common/proto/tree/unix_time.h"
#include "common/protoutil/compact_text.h"

namespace tree {
namespace {

using dorvu::log::Field;
using dorvu::log::ObjectEncoder;

void AddText(ObjectEncoder& enc, std::string_view key, const std::string& value) {
  if (!value.empty()) enc.AddString(key, value);
}

void AddPositive(ObjectEncoder& enc, std::string_view key, int64_t value) {
  if (value > 0) enc.AddInt64(key, value);
}

// Zero and negative times both count as unset, so a time before 1970 is not logged. The explicit
// cast fits the clamped time to the tick of the logger's time point, even if that tick is coarser.
void AddSeconds(ObjectEncoder& enc, std::string_view key, int64_t seconds) {
  if (seconds > 0) {
    enc.AddTime(key, std::chrono::time_point_cast<dorvu::log::TimePoint::duration>(
                         internal::UnixSecondsClamped(seconds)));
  }
}

}  // namespace

void MarshalLogObject(const Node* node, ObjectEncoder& enc) {
  if (node == nullptr) return;
  AddText(enc, "Uuid", node->uuid());
  AddText(enc, "Path", node->path());
  AddText(enc, "Etag", node->etag());
  AddSeconds(enc, "MTime", node->mtime());
  AddPositive(enc, "Size", node->size());
  // The whole node is passed with a field name, so just that field is reflected.
  if (!node->metastore().empty()) enc.AddReflected("MetaStore", *node, "MetaStore");
}

void MarshalLogObject(const ChangeLog* change, ObjectEncoder& enc) {
  if (change == nullptr) return;
  AddText(enc, "Uuid", change->uuid());
  AddText(enc, "Description", change->description());
  AddText(enc, "OwnerUuid", change->owneruuid());
  AddSeconds(enc, "MTime", change->mtime());
  AddPositive(enc, "Size", change->size());
  if (change->has_event()) enc.AddReflected("Event", change->event());
}

void MarshalLogObject(const VersioningPolicy* policy, ObjectEncoder& enc) {
  if (policy == nullptr) return;
  AddText(enc, "Uuid", policy->uuid());
  AddText(enc, "Name", policy->name());
  AddText(enc, "Description", policy->description());
  AddText(enc, "VersionsDataSourceName", policy->versionsdatasourcename());
  AddText(enc, "VersionsDataSourceBucket", policy->versionsdatasourcebucket());
  AddPositive(enc, "IgnoreFilesGreaterThan", policy->ignorefilesgreaterthan());
  AddPositive(enc, "MaxSizePerFile", policy->maxsizeperfile());
  AddPositive(enc, "MaxTotalSize", policy->maxtotalsize());
  // The log key "Periods" differs from the message field "KeepPeriods", hence the two names.
  if (policy->keepperiods_size() > 0) enc.AddReflected("Periods", *policy, "KeepPeriods");
}

Field Zap(const Node* node, std::initializer_list<std::string> keys) {
  // Keys after the first are ignored: {"X", "Y"} logs under "X".
  return dorvu::log::RecordObject<Node>(keys.size() > 0 ? *keys.begin() : std::string("Node"), node, &MarshalLogObject);
}

std::vector<Field> Zaps(const Node* node, std::initializer_list<std::string> keys) {
  return {ZapUuid(node), ZapPath(node), Zap(node, keys)};
}

Field ZapPath(const Node* node) { return dorvu::log::String("NodePath", node == nullptr ? "" : node->path()); }

Field ZapUuid(const Node* node) { return dorvu::log::String("NodeUuid", node == nullptr ? "" : node->uuid()); }

Field Zap(const ChangeLog* change) {
  return dorvu::log::RecordObject<ChangeLog>("ChangeLog", change, &MarshalLogObject);
}

Field Zap(const NodeChangeEvent* event) {
  // An absent event is passed on as it is and comes out as the text "<nil>".
  return dorvu::log::String("NodeChangeEvent", dorvu::protoutil::CompactText(event));
}

Field Zap(const VersioningPolicy* policy) {
  return dorvu::log::RecordObject<VersioningPolicy>("VersioningPolicy", policy, &MarshalLogObject);
}

}  // namespace tree
