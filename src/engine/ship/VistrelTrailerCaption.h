#pragma once

// The caption plate burnt into each act of the trailer, and the captions each act shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/VistrelWorldProtocol.h"
#include "platform/canvas/Bitmap.h"

namespace VistrelSubmissionMediaForge {

inline constexpr const char* kFallbackCaptionHeadline = "VORNHOLLOW VISTREL";
inline constexpr const char* kFallbackCaptionSubline = "2-Player Turn-by-Turn · SharePlay · Zero Ads";

// The world's caption for act `act` (0-3), or the fallback pair when the world has none for it.
VistrelTrailerActCaption trailerCaptionForAct(const std::vector<VistrelTrailerActCaption>& captions,
                                              std::size_t act);

// A transparent width x height image with a dark rounded plate across the lower part of the
// picture, the headline and the subline centred on it. None when the size cannot be drawn.
std::optional<platform::canvas::Bitmap> makeCaptionOverlay(std::int64_t width, std::int64_t height,
                                                           const std::string& headline,
                                                           const std::string& subline);

}  // namespace VistrelSubmissionMediaForge
