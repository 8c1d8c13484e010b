/*
 * Turns the facecam's background mode and bubble shape into text and JSON and back, and steps each
 * through its cases. Both enums share two templates, one for decoding and one for stepping, and
 * each supplies its own case list and rawValue. That text is the single source for encoding,
 * decoding and lookup, so the directions stay in step.
 */
#include "studio/creator/KezFacecamBackgroundModeV1045.h"

#include <string>

#include "platform/foundation/Json.h"

namespace {

// Compares the text with rawValue of each listed case, so a case left out of the list can be
// written but not read back.
template <class Enum, std::size_t N, class RawValue>
platform::Result<Enum> decodeText(const nlohmann::json& json, const std::array<Enum, N>& cases, RawValue raw,
                                  const char* what) {
  using Result = platform::Result<Enum>;
  const auto fail = [](platform::json::ErrorCode code, std::string message) {
    return Result::failure(platform::makeError(std::string(platform::json::kDomain), static_cast<int>(code),
                                               std::move(message)));
  };
  // The type is checked first because get_ref throws on a mismatch, while callers of this function
  // expect a failed Result.
  if (!json.is_string())
    return fail(platform::json::ErrorCode::wrongType, std::string(what) + " must be a string");
  const auto& text = json.get_ref<const std::string&>();
  for (Enum value : cases)
    if (raw(value) == text) return Result::success(value);
  return fail(platform::json::ErrorCode::outOfRange, std::string("unknown ") + what + " \"" + text + "\"");
}

// Steps by position in the list, not by enum number. With three cases, index 2 gives (2 + 1) % 3 =
// 0, the first.
template <class Enum, std::size_t N>
Enum nextCase(Enum value, const std::array<Enum, N>& cases) {
  for (std::size_t i = 0; i < N; ++i)
    if (cases[i] == value) return cases[(i + 1) % N];
  // A value missing from the list starts over at the first case.
  return cases[0];
}

}  // namespace

namespace facecam_background_mode {

// These texts are both the label on the bubble's button and the JSON form, so rewording one makes
// JSON written with the old text fail to decode.
std::string_view rawValue(KezFacecamBackgroundModeV1045 mode) {
  switch (mode) {
    case KezFacecamBackgroundModeV1045::cutoutNoBackground:
      return "BG Occlusion";
    case KezFacecamBackgroundModeV1045::studioBlur:
      return "BG Blur";
    case KezFacecamBackgroundModeV1045::fullCamera:
      return "Full Cam";
  }
  return "BG Occlusion";
}

std::optional<KezFacecamBackgroundModeV1045> fromRawValue(std::string_view raw) {
  for (KezFacecamBackgroundModeV1045 mode : allCases)
    if (rawValue(mode) == raw) return mode;
  return std::nullopt;
}

KezFacecamBackgroundModeV1045 next(KezFacecamBackgroundModeV1045 mode) { return nextCase(mode, allCases); }

nlohmann::json toJson(KezFacecamBackgroundModeV1045 mode) { return std::string(rawValue(mode)); }

platform::Result<KezFacecamBackgroundModeV1045> fromJson(const nlohmann::json& json) {
  return decodeText(
      json, allCases, [](KezFacecamBackgroundModeV1045 m) { return rawValue(m); }, "facecam background mode");
}

}  // namespace facecam_background_mode

namespace facecam_shape {

// The fallback after the switch serves only values outside the enum and matches the first case.
std::string_view rawValue(KezFacecamShapeV1045 shape) {
  switch (shape) {
    case KezFacecamShapeV1045::freeCutout:
      return "Cutout";
    case KezFacecamShapeV1045::circle:
      return "Circle";
    case KezFacecamShapeV1045::rounded:
      return "Rounded";
  }
  return "Cutout";
}

std::optional<KezFacecamShapeV1045> fromRawValue(std::string_view raw) {
  for (KezFacecamShapeV1045 shape : allCases)
    if (rawValue(shape) == raw) return shape;
  return std::nullopt;
}

KezFacecamShapeV1045 next(KezFacecamShapeV1045 shape) { return nextCase(shape, allCases); }

nlohmann::json toJson(KezFacecamShapeV1045 shape) { return std::string(rawValue(shape)); }

platform::Result<KezFacecamShapeV1045> fromJson(const nlohmann::json& json) {
  return decodeText(
      json, allCases, [](KezFacecamShapeV1045 s) { return rawValue(s); }, "facecam shape");
}

}  // namespace facecam_shape
