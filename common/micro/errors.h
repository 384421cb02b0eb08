// The framework's error record: the error kind that every RPC failure carries,
// whether made by a peer or by the client itself. Its text is its JSON form
// {"id":...,"code":...,"detail":...,"status":...}.
//
// Records are immutable values, safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace dorvu::micro {

// The identifier that errors made by this framework's client carry as "id".
inline constexpr const char* kClientId = "dorvu.micro.client";

class ErrorRecord final : public ErrorDetail {
 public:
  ErrorRecord() = default;
  ErrorRecord(std::string id, int32_t code, std::string detail, std::string status)
      : id_(std::move(id)), code_(code), detail_(std::move(detail)), status_(std::move(status)) {}

  const std::string& id() const { return id_; }
  int32_t code() const { return code_; }
  const std::string& detail() const { return detail_; }
  const std::string& status() const { return status_; }

  // The JSON text, members in the order id, code, detail, status.
  std::string Message() const override;

 private:
  std::string id_;
  int32_t code_ = 0;
  std::string detail_;
  std::string status_;
};

// The record of a JSON error text, when the text is one (an object whose
// members id, code, detail and status, matched by name exactly or else
// ignoring case, have the right types when present).
std::optional<ErrorRecord> DecodeRecord(const std::string& text);

// Decodes an error text received from a peer: a JSON record becomes that
// record; any other text becomes the detail of an otherwise empty record
// (code 0, still an error).
Error ParseError(const std::string& text);

// Errors made here: the HTTP status code and its standard reason phrase.
Error NewError(std::string id, int32_t code, std::string detail);
Error NotFound(std::string id, std::string detail);             // 404 "Not Found"
Error Timeout(std::string id, std::string detail);              // 408 "Request Timeout"
Error InternalServerError(std::string id, std::string detail);  // 500 "Internal Server Error"

// The record of an error: its own when it is one, else a record holding the
// error's text as detail.
ErrorRecord RecordOf(const Error& err);

}  // namespace dorvu::micro
