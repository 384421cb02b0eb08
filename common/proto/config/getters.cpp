/*
 * Gives null-tolerant access to message fields: each public function forwards to a template or
 * falls back to a default instance, and a result taken from a present message points into it and
 * lives no longer than it does.
 */
#include "common/proto/config/getters.h"

namespace micro::config {
namespace {

// The change of any message that holds one in a field named `change`.
template <class M>
const Change* ChangeOf(const M* m) {
  // Presence is tested first because change() on an unset field would refer to the default
  // instance, never to nullptr.
  return m != nullptr && m->has_change() ? &m->change() : nullptr;
}

template <class M>
const source::ChangeSet* ChangeSetOf(const M* m) {
  return m != nullptr && m->has_change_set() ? &m->change_set() : nullptr;
}

}  // namespace

const source::ChangeSet* GetChangeSet(const Change* m) { return ChangeSetOf(m); }
const source::ChangeSet* GetChangeSet(const WatchResponse* m) { return ChangeSetOf(m); }

const Change* GetChange(const ChangeLog* m) { return ChangeOf(m); }
const Change* GetChange(const CreateRequest* m) { return ChangeOf(m); }
const Change* GetChange(const UpdateRequest* m) { return ChangeOf(m); }
const Change* GetChange(const DeleteRequest* m) { return ChangeOf(m); }
const Change* GetChange(const ReadResponse* m) { return ChangeOf(m); }

const google::protobuf::RepeatedPtrField<Change>& GetConfigs(const SearchResponse* m) {
  // default_instance() lives until the program ends, so the empty list given for nullptr does not
  // dangle.
  return (m != nullptr ? *m : SearchResponse::default_instance()).configs();
}

const google::protobuf::RepeatedPtrField<ChangeLog>& GetChanges(const AuditLogResponse* m) {
  return (m != nullptr ? *m : AuditLogResponse::default_instance()).changes();
}

}  // namespace micro::config
