// Test helpers for message schemas and binary fixtures: hex text of bytes and
// the declared field list of a message type.
// Thread-safe (pure functions).
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>

namespace dorvu::prototest {

// Lower-case hex digits of `bytes`, no separators.
inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A hex fixture written in groups ("2001 2a0165") without its blanks.
inline std::string Unspaced(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// "Name:number " for each field in declared order, without the last blank.
inline std::string DeclaredFieldList(const google::protobuf::Descriptor* d) {
  std::string out;
  for (int i = 0; i < d->field_count(); ++i) {
    if (i > 0) out += ' ';
    out += d->field(i)->name() + ":" + std::to_string(d->field(i)->number());
  }
  return out;
}

// The same for a message type by its full name ("jobs.Job"), or
// "<unknown message>" when the generated pool has no such type.
inline std::string DeclaredFieldList(const std::string& full_name) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  return d ? DeclaredFieldList(d) : "<unknown message>";
}

}  // namespace dorvu::prototest
