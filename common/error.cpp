/*
 * Builds plain text errors and the end-of-data sentinel, which is recognised by its detail object
 * and not by its text.
 */
#include "common/error.h"

#include <cctype>
#include <cstring>

namespace dorvu {

Error PathError(const std::string& op, const std::string& path, int errno_value) {
  std::string text = std::strerror(errno_value);
  // tolower is undefined for negative char values, hence the cast; "No such file" becomes "no such
  // file".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return Error::New(op + " " + path + ": " + text);
}
namespace {

class PlainError final : public ErrorDetail {
 public:
  explicit PlainError(std::string m) : message_(std::move(m)) {}
  std::string Message() const override { return message_; }

 private:
  std::string message_;
};

}  // namespace

Error Error::New(std::string message) { return Error(std::make_shared<const PlainError>(std::move(message))); }

const Error& Eof() {
  static const Error* eof = new Error(Error::New("EOF"));
  return *eof;
}

}  // namespace dorvu
