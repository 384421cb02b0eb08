// Getters of the message fields of the configuration-service messages that
// accept an absent message (nullptr) and then give nothing: nullptr for a
// single message, an empty list for a repeated one. A present message whose
// field is unset also gives nullptr.
//
// Plain functions over the messages; as thread-safe as reading the message.
#pragma once

#include <google/protobuf/repeated_ptr_field.h>

#include "common/proto/config/config.pb.h"
#include "common/proto/config/source/changeset.pb.h"

namespace micro::config {

const source::ChangeSet* GetChangeSet(const Change* m);
const source::ChangeSet* GetChangeSet(const WatchResponse* m);

const Change* GetChange(const ChangeLog* m);
const Change* GetChange(const CreateRequest* m);
const Change* GetChange(const UpdateRequest* m);
const Change* GetChange(const DeleteRequest* m);
const Change* GetChange(const ReadResponse* m);

const google::protobuf::RepeatedPtrField<Change>& GetConfigs(const SearchResponse* m);
const google::protobuf::RepeatedPtrField<ChangeLog>& GetChanges(const AuditLogResponse* m);

}  // namespace micro::config
