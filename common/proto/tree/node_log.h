// Structured-log encoders of the data-tree records: each record writes its
// non-empty fields under fixed keys through the logger's object encoder, and
// the Zap helpers make log fields of them. Every function accepts an absent
// record: the object encoders write nothing, the text fields are empty.
//
// Fields copy the record they are made from, so they stay valid after the
// caller's record is gone. Thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "common/log/field.h"
#include "common/proto/tree/tree.pb.h"

namespace tree {

// "Uuid", "Path", "Etag" when non-empty; "MTime" as a time when > 0; "Size"
// when > 0; "MetaStore" by reflection when the node has metadata.
void MarshalLogObject(const Node* node, dorvu::log::ObjectEncoder& enc);
// "Uuid", "Description", "OwnerUuid" when non-empty; "MTime" as a time when
// > 0; "Size" when > 0; "Event" by reflection when present.
void MarshalLogObject(const ChangeLog* change, dorvu::log::ObjectEncoder& enc);
// "Uuid", "Name", "Description", "VersionsDataSourceName",
// "VersionsDataSourceBucket" when non-empty; "IgnoreFilesGreaterThan",
// "MaxSizePerFile", "MaxTotalSize" when > 0; "Periods" (the keep periods by
// reflection) when there are any.
void MarshalLogObject(const VersioningPolicy* policy, dorvu::log::ObjectEncoder& enc);

// The node as an object field keyed by the first of `keys`, else "Node".
dorvu::log::Field Zap(const Node* node, std::initializer_list<std::string> keys = {});
// "NodeUuid", "NodePath", then the object field of Zap.
std::vector<dorvu::log::Field> Zaps(const Node* node, std::initializer_list<std::string> keys = {});
dorvu::log::Field ZapPath(const Node* node);
dorvu::log::Field ZapUuid(const Node* node);

// Object field "ChangeLog".
dorvu::log::Field Zap(const ChangeLog* change);
// Field "NodeChangeEvent" holding the event's compact text form.
dorvu::log::Field Zap(const NodeChangeEvent* event);
// Object field "VersioningPolicy".
dorvu::log::Field Zap(const VersioningPolicy* policy);

}  // namespace tree
