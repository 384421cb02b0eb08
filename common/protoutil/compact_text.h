// The system's one-line text form of messages and enum values.
//
// CompactText writes each field that is set (proto3: not at its zero value) in
// declared order as `Name:value ` (a blank after every field): numbers in
// decimal, flags as true/false, enum values by name (digits when unnamed),
// strings and bytes quoted with \t \n \r \" \\ escapes and every other byte
// outside blank..tilde as a three-digit octal escape, messages as `<...>`,
// repeated fields once per element, map entries as `<key:... value:... >`
// sorted by key with key and value always written. An absent message gives
// "<nil>", an empty one the empty text. Any values are written as plain
// messages (type_url and value). Unknown fields are not written, and neither
// are the key secrets of the platform's records (IsKeySecretField).
//
// Thread-safe (pure functions over const messages).
#pragma once

#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>
#include <google/protobuf/message.h>

namespace dorvu::protoutil {

std::string CompactText(const google::protobuf::Message* message);
inline std::string CompactText(const google::protobuf::Message& message) { return CompactText(&message); }

// A string or bytes value as CompactText writes it: quoted, with the escapes
// above. For hand-made records that write the same form.
void AppendQuoted(std::string* out, const std::string& s);

// The value's name, or its decimal digits when the enum has no such value.
std::string EnumText(const google::protobuf::EnumDescriptor* type, int value);

template <class E>
std::string EnumText(E value) {
  return EnumText(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

}  // namespace dorvu::protoutil
