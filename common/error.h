// Error values and results shared by the whole code base.
//
// `Error` is a nullable value, like an error return: a default-constructed
// Error means "no error". A non-empty Error holds an immutable detail object;
// layers define their own detail kinds (the RPC error record, the S3 error
// response) and callers look for them with As<Kind>(). End of data has its own
// sentinel, Eof(), which callers test with IsEof() and never treat as a failure.
//
// Both are [[nodiscard]]: an error cannot be dropped by accident. Error tests
// true when it IS an error (`if (Error e = f()) return e;`); Result has ok()
// and no conversion to bool, so `if (x)` never means two things. Where
// dropping an error is right, say why with IgnoreError(e, "why"), never a
// bare cast.
//
// Errors and Results are immutable once made and safe to copy and share
// between threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace dorvu {

// Base of every error kind. Message() is the error's text.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
  virtual std::string Message() const = 0;
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  // A plain error with a fixed text.
  static Error New(std::string message);
  // An error of a given kind.
  template <class D>
  static Error From(D detail) {
    return Error(std::make_shared<const D>(std::move(detail)));
  }
  static Error FromShared(std::shared_ptr<const ErrorDetail> detail) { return Error(std::move(detail)); }

  bool ok() const { return detail_ == nullptr; }
  explicit operator bool() const { return detail_ != nullptr; }  // true when it is an error

  // The error's text; "<nil>" for no error.
  std::string Message() const { return detail_ ? detail_->Message() : "<nil>"; }

  // The detail when it is of kind D, else nullptr.
  template <class D>
  const D* As() const {
    return dynamic_cast<const D*>(detail_.get());
  }
  const std::shared_ptr<const ErrorDetail>& detail() const { return detail_; }

  // Same detail object (sentinel comparison).
  bool Is(const Error& other) const { return detail_ == other.detail_; }

 private:
  explicit Error(std::shared_ptr<const ErrorDetail> d) : detail_(std::move(d)) {}
  std::shared_ptr<const ErrorDetail> detail_;
};

// A failed file-system operation: "open /a/b: no such file or directory".
Error PathError(const std::string& op, const std::string& path, int errno_value);

// The end of data or of a stream. Not a failure.
const Error& Eof();
inline bool IsEof(const Error& e) { return e.Is(Eof()); }

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error; no error when ok().
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Drops an error on purpose. `why` says why losing it is right here (a
// best-effort cleanup, a failure already reported another way); it is
// documentation for the reader and is not used.
inline void IgnoreError(const Error& e, std::string_view why) {
  static_cast<void>(e);
  static_cast<void>(why);
}
template <class T>
inline void IgnoreError(const Result<T>& r, std::string_view why) {
  static_cast<void>(r);
  static_cast<void>(why);
}

}  // namespace dorvu
