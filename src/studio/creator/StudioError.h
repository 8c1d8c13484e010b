#pragma once

#include <stdexcept>
#include <string>

#include "platform/foundation/Result.h"

// An error the creator studio's writers throw in their own domain ("VornhollowClipper",
// "CreatorCam"), with a code and a description.
class StudioError : public std::runtime_error {
 public:
  explicit StudioError(platform::Error error)
      : std::runtime_error(error.message.empty() ? error.domain + " " + std::to_string(error.code)
                                                 : error.message),
        error_(std::move(error)) {}
  StudioError(std::string domain, int code, std::string description = {})
      : StudioError(platform::makeError(std::move(domain), code, std::move(description))) {}

  const platform::Error& error() const { return error_; }

 private:
  platform::Error error_;
};
