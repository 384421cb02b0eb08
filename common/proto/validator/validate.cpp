/*
 * Walk goes through a message's fields by reflection, applies CheckRules to a field and then
 * recurses into the messages it holds. CheckRules names just the offending field. As the recursion
 * unwinds, Prefix adds one name per level, so the path ends up outermost first. Both Validate
 * overloads enter through Walk.
 */
#include "common/proto/validator/validate.h"

#include <fmt/format.h>

#include "common/proto/validator/validator.pb.h"

namespace validator {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Puts `name` in front of a nested failure's path; a failure that is not a
// field error becomes the nested error of one whose path is `name`.
dorvu::Error Prefix(const std::string& name, const dorvu::Error& nested) {
  std::vector<std::string> path{name};
  if (const auto* fe = nested.As<FieldError>()) {
    // Merging the paths keeps a single field error at any depth: {Label} coming out of One becomes
    // {One, Label}. Wrapping instead would repeat "invalid field" in the text at every level.
    path.insert(path.end(), fe->path().begin(), fe->path().end());
    return dorvu::Error::From(FieldError(std::move(path), fe->nested()));
  }
  return dorvu::Error::From(FieldError(std::move(path), nested));
}

dorvu::Error CheckRules(const Message& message, const FieldDescriptor* field) {
  // Lists of strings and bytes fields pass here, whatever options they carry.
  if (field->is_repeated() || field->type() != FieldDescriptor::TYPE_STRING) return {};
  if (!field->options().HasExtension(validator::field)) return {};
  const auto& rule = field->options().GetExtension(validator::field);
  if (!rule.has_length_lt()) return {};
  std::string scratch;
  // `scratch` backs the reference when reflection has no stored string to point at, so it must
  // live as long as `value`.
  const std::string& value = message.GetReflection()->GetStringReference(message, field, &scratch);
  // The limit is exclusive: with 5, four bytes pass and five fail. An unset field is checked as
  // the empty string.
  if (static_cast<int64_t>(value.size()) < rule.length_lt()) return {};
  return dorvu::Error::From(FieldError(
      {field->name()}, dorvu::Error::New(fmt::format("value '{}' must length be less than '{}'", value, rule.length_lt()))));
}

dorvu::Error Walk(const Message& message) {
  const auto* descriptor = message.GetDescriptor();
  const Reflection* reflection = message.GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (auto err = CheckRules(message, field)) return err;
    // A map field also counts as a repeated message field, so it has to be dropped before the list
    // branch.
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_map()) continue;
    if (field->is_repeated()) {
      const int n = reflection->FieldSize(message, field);
      for (int j = 0; j < n; ++j) {
        if (auto err = Walk(reflection->GetRepeatedMessage(message, field, j))) return Prefix(field->name(), err);
      }
    } else if (reflection->HasField(message, field)) {
      // Without the presence check, GetMessage would return the default instance, and a type that
      // contains itself would recurse without end.
      if (auto err = Walk(reflection->GetMessage(message, field))) return Prefix(field->name(), err);
    }
  }
  return {};
}

}  // namespace

FieldError::FieldError(std::vector<std::string> path, dorvu::Error nested)
    : path_(std::move(path)), nested_(std::move(nested)) {}

std::string FieldError::Message() const {
  return fmt::format("invalid field {}: {}", fmt::join(path_, "."), nested_.Message());
}

dorvu::Error Validate(const Message& message) { return Walk(message); }

dorvu::Error Validate(const Message* message) { return message == nullptr ? dorvu::Error() : Walk(*message); }

}  // namespace validator
