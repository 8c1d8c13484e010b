#pragma once

// The store's app-preview trailer: 15 s of the staged world at 1920 x 1080 and 60 fps, a caption
// plate burnt into each of its four acts, over the procedural score, as H.264 High profile with
// AAC stereo at 44.1 kHz in an MP4 file; then the file is read back and measured.
//
// The new trailer is written beside the old one under a temporary name and replaces it only once
// it is complete, so a failed render never costs the previous trailer. The temporary file is
// removed also when the process is ended by SIGINT or SIGTERM while it writes, and one left by a
// process that no longer runs (killed outright) is removed by the next trailer written there.

#include <cstdint>
#include <filesystem>

#include "engine/core/VistrelWorldProtocol.h"
#include "engine/ship/VistrelSubmissionMediaForge.h"
#include "platform/media/MediaError.h"

// What the written file says of itself.
struct VistrelTrailerResult {
  std::int64_t w = 0;
  std::int64_t h = 0;
  // Seconds, to 2 decimals.
  double dur = 0;
  // Nominal frame rate, to 1 decimal.
  double fps = 0;
  bool audio = false;
  std::int64_t bytes = 0;
};

namespace VistrelSubmissionMediaForge {

inline constexpr const char* kTrailerErrorDomain = "VistrelTrailer";

// Throws platform::ThrownError: the writer's MediaError (domain "media") when it cannot be created
// or fails while writing, domain "VistrelTrailer" code 1 when it will not start, and code 2 when
// a frame could not be rendered (a trailer with a hole is not a trailer). Progress is told every
// second of video.
VistrelTrailerResult render1080p60StereoTrailer(VistrelPlayableGameWorld& world,
                                                const OffscreenRenderer& renderer,
                                                const std::filesystem::path& url,
                                                const Progress& progress = {});

}  // namespace VistrelSubmissionMediaForge
