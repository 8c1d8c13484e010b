#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// Background treatment of the facecam.
enum class KezFacecamBackgroundModeV1045 { cutoutNoBackground, studioBlur, fullCamera };

// Outline of the facecam bubble; only the overlay's drawing uses it.
enum class KezFacecamShapeV1045 { freeCutout, circle, rounded };

namespace facecam_background_mode {

inline constexpr std::array<KezFacecamBackgroundModeV1045, 3> allCases = {
    KezFacecamBackgroundModeV1045::cutoutNoBackground, KezFacecamBackgroundModeV1045::studioBlur,
    KezFacecamBackgroundModeV1045::fullCamera};

// "BG Occlusion", "BG Blur", "Full Cam".
std::string_view rawValue(KezFacecamBackgroundModeV1045 mode);
// Only an exact, case-sensitive raw text gives a mode.
std::optional<KezFacecamBackgroundModeV1045> fromRawValue(std::string_view raw);
// The next case in order, the last wrapping to the first.
KezFacecamBackgroundModeV1045 next(KezFacecamBackgroundModeV1045 mode);

nlohmann::json toJson(KezFacecamBackgroundModeV1045 mode);
platform::Result<KezFacecamBackgroundModeV1045> fromJson(const nlohmann::json& json);

}  // namespace facecam_background_mode

namespace facecam_shape {

inline constexpr std::array<KezFacecamShapeV1045, 3> allCases = {
    KezFacecamShapeV1045::freeCutout, KezFacecamShapeV1045::circle, KezFacecamShapeV1045::rounded};

// "Cutout", "Circle", "Rounded".
std::string_view rawValue(KezFacecamShapeV1045 shape);
std::optional<KezFacecamShapeV1045> fromRawValue(std::string_view raw);
KezFacecamShapeV1045 next(KezFacecamShapeV1045 shape);

nlohmann::json toJson(KezFacecamShapeV1045 shape);
platform::Result<KezFacecamShapeV1045> fromJson(const nlohmann::json& json);

}  // namespace facecam_shape
