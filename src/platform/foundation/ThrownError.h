#pragma once

#include <stdexcept>
#include <string>

#include "platform/foundation/Result.h"

namespace platform {

// The one exception type of the system's APIs that throw: an Error (domain, code and description)
// carried across the throw. Inside our layer failures are Results; this is for the APIs whose
// callers expect a thrown error with a domain and a code. A module subclasses it only where a
// caller must tell its errors apart by type.
class ThrownError : public std::runtime_error {
 public:
  explicit ThrownError(Error error)
      : std::runtime_error(error.message.empty() ? error.domain + " " + std::to_string(error.code)
                                                 : error.message),
        error_(std::move(error)) {}
  ThrownError(std::string domain, int code, std::string description = {})
      : ThrownError(makeError(std::move(domain), code, std::move(description))) {}

  const Error& error() const { return error_; }

 private:
  Error error_;
};

}  // namespace platform
