#pragma once

#include <mutex>
#include <string>

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace platform {

// FFmpeg's description of an AVERROR value.
inline std::string ffmpegErrorText(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return text;
}

// libx264 prints its statistics at every close on FFmpeg's default level; only errors are kept.
inline void quietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// Throws MediaError(code) with `what` and FFmpeg's text when `result` is an AVERROR.
inline int checkAv(int result, MediaErrorCode code, const std::string& what) {
  if (result < 0) throw MediaError(code, what + ": " + ffmpegErrorText(result));
  return result;
}

}  // namespace platform
