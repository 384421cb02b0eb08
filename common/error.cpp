#include "common/error.h"

namespace dorvu {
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
