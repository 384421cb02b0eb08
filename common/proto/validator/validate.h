// Field validation of messages: checks the rules that a message set declares
// as `(validator.field)` options on its fields and walks into nested messages,
// reporting the first violation as a field error.
//
// The walk visits fields in declaration order. A text field with a
// `length_lt` rule must be shorter than that many bytes (UTF-8 bytes, not
// characters). A singular message field is skipped when absent, else
// validated; a repeated message field is validated element by element in list
// order, its field name alone in the path (no index); map fields are never
// examined. A failure from a nested message gets the field's name put in front
// of its path. The first failure ends the walk.
//
// Validation reads the message only; safe to call from any thread on a message
// that no thread is writing.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "common/error.h"

namespace validator {

// A failed check: the names of the fields from the outermost validated message
// down to the offending one, and the rule's error. Its text is
// "invalid field <path joined with '.'>: <nested error's text>".
class FieldError final : public dorvu::ErrorDetail {
 public:
  FieldError(std::vector<std::string> path, dorvu::Error nested);

  const std::vector<std::string>& path() const { return path_; }
  const dorvu::Error& nested() const { return nested_; }
  std::string Message() const override;

 private:
  std::vector<std::string> path_;
  dorvu::Error nested_;
};

// No error when the message passes, else the field error of the first
// violation. An absent message passes.
dorvu::Error Validate(const google::protobuf::Message& message);
dorvu::Error Validate(const google::protobuf::Message* message);

}  // namespace validator
