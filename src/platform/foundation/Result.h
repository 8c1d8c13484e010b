#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/foundation/Verify.h"

namespace platform {

// An expected failure: a file that cannot be read, a field of the wrong kind, a corrupt stream.
// `domain` names the layer that failed ("json", "files", "lzfse"), `code` is that layer's own number.
struct Error {
  std::string domain;
  int code = 0;
  std::string message;
};

// Holds either a value or the Error that stopped it from being produced. Reading the value of a
// failed Result (or the error of a successful one) is a broken contract and aborts. An Error
// converts to a failed Result of any type, so a failure passes up with GLOAM_TRY (below) or a plain
// `return error;`.
template <class T>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(Error error) { return Result(std::in_place_index<1>, std::move(error)); }
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    GLOAM_VERIFY(ok(), "value() of a failed Result");
    return std::get<0>(state_);
  }
  const T& value() const& {
    GLOAM_VERIFY(ok(), "value() of a failed Result");
    return std::get<0>(state_);
  }
  T&& value() && {
    GLOAM_VERIFY(ok(), "value() of a failed Result");
    return std::get<0>(std::move(state_));
  }
  const Error& error() const {
    GLOAM_VERIFY(!ok(), "error() of a successful Result");
    return std::get<1>(state_);
  }

  // For GLOAM_TRY: move the value or the error out.
  T releaseValue() { return std::move(*this).value(); }
  Error releaseError() {
    GLOAM_VERIFY(!ok(), "error() of a successful Result");
    return std::get<1>(std::move(state_));
  }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The value, or `fallback` when this Result failed.
  T valueOr(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }

  // The value as an optional, dropping the error (for callers whose own API reports absence only).
  std::optional<T> toOptional() const& { return ok() ? std::optional<T>(std::get<0>(state_)) : std::nullopt; }
  std::optional<T> toOptional() && {
    return ok() ? std::optional<T>(std::get<0>(std::move(state_))) : std::nullopt;
  }

 private:
  template <std::size_t I, class U>
  Result(std::in_place_index_t<I> tag, U&& v) : state_(tag, std::forward<U>(v)) {}

  std::variant<T, Error> state_;
};

template <>
class Result<void> {
 public:
  static Result success() { return Result(std::nullopt); }
  static Result failure(Error error) { return Result(std::optional<Error>(std::move(error))); }
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const {
    GLOAM_VERIFY(!ok(), "error() of a successful Result");
    return *error_;
  }

  void releaseValue() {}
  Error releaseError() {
    GLOAM_VERIFY(!ok(), "error() of a successful Result");
    return std::move(*error_);
  }

 private:
  explicit Result(std::optional<Error> error) : error_(std::move(error)) {}

  std::optional<Error> error_;
};

// Shorthand for building an Error in place.
inline Error makeError(std::string domain, int code, std::string message) {
  return Error{std::move(domain), code, std::move(message)};
}

}  // namespace platform

// Evaluates a Result; on failure returns its Error from the enclosing function (whose own Result
// type takes it), otherwise yields the value: `auto bytes = GLOAM_TRY(readFile(path));`.
#define GLOAM_TRY(expression)                 \
  ({                                          \
    auto gloamTryResult_ = (expression);      \
    if (!gloamTryResult_.ok()) [[unlikely]] { \
      return gloamTryResult_.releaseError();  \
    }                                         \
    gloamTryResult_.releaseValue();           \
  })
