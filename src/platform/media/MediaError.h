#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Result.h"
#include "platform/foundation/ThrownError.h"

namespace platform {

inline constexpr std::string_view kMediaErrorDomain = "media";

// Codes of the "media" domain. The message carries FFmpeg's own text where FFmpeg failed.
enum class MediaErrorCode : int {
  invalidSettings = 1,     // a size, rate or format the writer cannot encode
  encoderUnavailable = 2,  // FFmpeg was built without libx264 or an AAC encoder
  openFailed = 3,          // the output cannot be created, or an encoder refuses its settings
  encodeFailed = 4,        // an encoder or converter failed while writing
  writeFailed = 5,         // the container could not be written (disk full, I/O error)
  wrongState = 6,          // an append after finish() or after the writer failed
  invalidInput = 7,        // a frame of the wrong size or a timestamp that does not increase
  readFailed = 8,          // a movie that cannot be opened or parsed
};

// What the movie writer and reader throw: the domain "media", a code and a description. Its own
// type because the recorders and the trailer tell the writer's failures from their own.
class MediaError : public ThrownError {
 public:
  explicit MediaError(Error error) : ThrownError(std::move(error)) {}
  MediaError(MediaErrorCode code, std::string message)
      : ThrownError(std::string(kMediaErrorDomain), static_cast<int>(code), std::move(message)) {}

  MediaErrorCode code() const { return static_cast<MediaErrorCode>(error().code); }
};

}  // namespace platform
