/*
 * Converts error records to and from JSON text and wraps them in Error. ParseError tries
 * DecodeRecord first and keeps text that is not a record as the detail, so nothing a peer sent as
 * plain text is lost.
 */
#include "common/micro/errors.h"

#include <nlohmann/json.hpp>

#include "common/http_status.h"
#include "common/protoutil/json_text.h"

namespace dorvu::micro {

std::string ErrorRecord::Message() const {
  // The ordered type keeps insertion order; the plain one would sort the members by name and put
  // code first.
  nlohmann::ordered_json j;
  j["id"] = id_;
  j["code"] = code_;
  j["detail"] = detail_;
  j["status"] = status_;
  return protoutil::DumpJson(j);
}

std::optional<ErrorRecord> DecodeRecord(const std::string& text) {
  // Without exceptions, malformed or empty text yields a discarded value, which is not an object
  // and so ends in nullopt.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_object()) {
    std::string id, detail, status;
    int64_t code = 0;
    bool ok = true;
    auto text_member = [&](const char* name, std::string* out) {
      if (const auto* m = protoutil::FindMember(j, name)) {
        // A null member counts as absent, while any other wrong type rejects the whole record.
        if (m->is_string()) *out = m->get<std::string>();
        else if (!m->is_null()) ok = false;
      }
    };
    text_member("id", &id);
    text_member("detail", &detail);
    text_member("status", &status);
    if (const auto* m = protoutil::FindMember(j, "code")) {
      // Checked in 64 bits before narrowing: 2147483648 is refused, not wrapped to a negative
      // code. A float such as 404.0 is refused too.
      if (m->is_number_integer() && m->get<int64_t>() >= INT32_MIN && m->get<int64_t>() <= INT32_MAX) {
        code = m->get<int64_t>();
      } else if (!m->is_null()) {
        ok = false;
      }
    }
    if (ok) return ErrorRecord(id, static_cast<int32_t>(code), detail, status);
  }
  return std::nullopt;
}

Error ParseError(const std::string& text) {
  if (auto r = DecodeRecord(text)) return Error::From(std::move(*r));
  return Error::From(ErrorRecord("", 0, text, ""));
}

Error NewError(std::string id, int32_t code, std::string detail) {
  return Error::From(ErrorRecord(std::move(id), code, std::move(detail), std::string(HttpStatusText(code))));
}
Error NotFound(std::string id, std::string detail) { return NewError(std::move(id), 404, std::move(detail)); }
Error Timeout(std::string id, std::string detail) { return NewError(std::move(id), 408, std::move(detail)); }
Error InternalServerError(std::string id, std::string detail) {
  return NewError(std::move(id), 500, std::move(detail));
}

ErrorRecord RecordOf(const Error& err) {
  if (const auto* r = err.As<ErrorRecord>()) return *r;
  return ErrorRecord("", 0, err.Message(), "");
}

}  // namespace dorvu::micro
