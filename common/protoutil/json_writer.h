// JSON forms of messages, fields in declared order, fields at their zero
// value left out, map entries sorted by key, texts with the escapes of
// json_text.h.
//
// ProtoJson is the protobuf JSON mapping as the platform's peers write it:
// JSON names, enum values by name (digits when unnamed), 64-bit integers as
// quoted text, bytes in standard Base64, Any as {"@type":url,...}, Timestamp,
// Duration, wrappers and Struct in their special forms. A message type with
// registered hooks (its own hand-written JSON form) is written and read by
// them instead, wherever it stands, also nested or inside an Any.
//
// PlainJson is the reflected form used in log fields: field names, enums and
// all integers as numbers, bytes in Base64, nested messages (Any and the other
// well-known types too) as plain objects of their fields. Passwords (see
// IsSecretField) are never written, wherever they are nested, also not inside
// the packed bytes of an Any.
//
// Thread-safe. Hooks are registered at start-up (safe from static
// initialisers) and only read afterwards.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "common/error.h"

namespace dorvu::protoutil {

// Writes the message's own JSON text.
using JsonWriteHook = std::function<Result<std::string>(const google::protobuf::Message&)>;
// Fills the message (of the hooked type) from JSON text.
using JsonReadHook = std::function<Error(std::string_view json, google::protobuf::Message*)>;

// Registers the hand-written JSON form of the message type named `full_name`
// (such as "service.Query"). A later registration for the same name replaces
// the earlier one.
void RegisterJsonHooks(const std::string& full_name, JsonWriteHook write, JsonReadHook read);

// The protobuf JSON mapping (compact). Fails on a hook's error, an Any whose
// type is not registered, or a Timestamp/Duration out of range.
Result<std::string> ProtoJson(const google::protobuf::Message& message);

// Reads the protobuf JSON mapping into `message` (cleared first): members by
// JSON name or field name, enums by name or number, 64-bit integers as numbers
// or text; unknown members are ignored. Invalid JSON changes nothing.
Error ProtoJsonToMessage(std::string_view text, google::protobuf::Message* message);

// The reflected form of a whole message.
std::string PlainJson(const google::protobuf::Message& message);

// The reflected form of one field's value (a list for repeated fields, an
// object for maps) whether set or not: the value the log encoders add by
// reflection.
std::string PlainJsonField(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field);
// Same, by field name; "null" when the message has no such field.
std::string PlainJsonField(const google::protobuf::Message& message, std::string_view field_name);

// Fields that are never written in the reflected form: text fields whose
// name ends with "password" in any letter case (Password and OldPassword of
// identity records, StrPassword of the key store, password of a bind request),
// and the key secrets of reflect_util.h's IsKeySecretField.
bool IsSecretField(const google::protobuf::FieldDescriptor* field);

// Clears every secret field of the message and of the messages nested in it,
// also inside Any values of a registered type.
void StripSecretFields(google::protobuf::Message* message);

}  // namespace dorvu::protoutil
