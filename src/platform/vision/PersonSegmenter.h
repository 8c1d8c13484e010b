#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/foundation/Result.h"
#include "platform/vision/Images.h"

namespace platform::vision {

// Separates a person from the room: a mask of the frame, 255 on the person, 0 on the background,
// at a resolution of the segmenter's choice. A segmenter may keep state between frames of one
// video (a background model), so one instance serves one camera. Not thread-safe: one thread
// calls it at a time.
class PersonSegmenter {
 public:
  virtual ~PersonSegmenter() = default;
  // Nothing when the frame cannot be segmented (empty, or the segmenter failed).
  virtual std::optional<GrayImage> segment(const BgraImage& frame) = 0;
};

// Face cascade of the opencv-data package, seeding the person region.
std::filesystem::path defaultFaceCascadePath();

// The classical segmenter on OpenCV, the fallback when the model is unavailable: faces found by a
// Haar cascade place a head-and-shoulders region; a per-pixel model of the room on a small copy of
// the frame finds what differs from it; and colour histograms learned from both keep the parts of
// the person that match the room. The mask is their union, cleaned by morphological opening and
// closing. The room model never learns the pixels under the person's mask, so a person who holds
// still stays. Without the cascade file it runs on the room and colour models alone.
std::unique_ptr<PersonSegmenter> makeClassicalPersonSegmenter(
    const std::filesystem::path& faceCascade = defaultFaceCascadePath());

// The selfie-segmentation models (npm package @mediapipe/selfie_segmentation 0.1.1675465747,
// Apache-2.0) and the SHA-256 digests a model file must have to be run.
inline constexpr const char* kSelfieSegmentationFile = "selfie_segmentation.tflite";
inline constexpr const char* kSelfieSegmentationSha256 =
    "8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27";
inline constexpr const char* kSelfieSegmentationLandscapeFile = "selfie_segmentation_landscape.tflite";
inline constexpr const char* kSelfieSegmentationLandscapeSha256 =
    "4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894";

// <resources>/SelfieSegmentation/selfie_segmentation.tflite (see platform::resourcesRoot).
std::filesystem::path defaultSelfieSegmentationModelPath();

// The segmenter on the selfie-segmentation model, run by our own interpreter: each frame is
// stretched to the model's input, and the mask (at the model's resolution) is smoothed over time
// where the model is unsure, so edges do not flicker. Fails when the file is missing, is not one
// of the two published models (digest), or cannot be read as a model.
Result<std::unique_ptr<PersonSegmenter>> makeModelPersonSegmenter(
    const std::filesystem::path& model = defaultSelfieSegmentationModelPath());

}  // namespace platform::vision
