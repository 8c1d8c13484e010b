#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/MediaError.h"

namespace platform {

enum class MediaStreamKind { video, audio, other };

struct MediaStreamInfo {
  MediaStreamKind kind = MediaStreamKind::other;
  std::string codec;    // FFmpeg's codec name: "h264", "aac"
  std::string profile;  // "High", "LC", ... ; empty when unknown
  int width = 0;        // video only
  int height = 0;
  double frameRate = 0;  // average, video only
  int sampleRate = 0;    // audio only
  int channels = 0;
  std::int64_t packetCount = 0;  // counted by reading every packet: frames for video
  double durationSeconds = 0;
};

struct MovieInfo {
  double durationSeconds = 0;  // the container's
  std::int64_t fileSizeBytes = 0;
  std::vector<MediaStreamInfo> streams;

  const MediaStreamInfo* firstStream(MediaStreamKind kind) const;
};

// Reads what a movie holds through libavformat, demuxing it whole to count its packets. Throws
// MediaError (readFailed) for a file that cannot be opened or parsed.
MovieInfo readMovieInfo(const std::filesystem::path& movie);

}  // namespace platform
