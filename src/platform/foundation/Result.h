#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// An expected failure: a file that cannot be read, a field of the wrong kind, a corrupt stream.
// `domain` names the layer that failed ("json", "files", "lzfse"), `code` is that layer's own number.
struct Error {
  std::string domain;
  int code = 0;
  std::string message;
};

// Holds either a value or the Error that stopped it from being produced. Reading the value of a
// failed Result (or the error of a successful one) is a broken contract and asserts.
template <class T>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(Error error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok() && "value() of a failed Result");
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok() && "value() of a failed Result");
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok() && "value() of a failed Result");
    return std::get<0>(std::move(state_));
  }
  const Error& error() const {
    assert(!ok() && "error() of a successful Result");
    return std::get<1>(state_);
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
  static Result failure(Error error) { return Result(std::move(error)); }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const {
    assert(!ok() && "error() of a successful Result");
    return *error_;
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
