#pragma once

#include <filesystem>
#include <memory>
#include <optional>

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

// The classical segmenter on OpenCV: faces found by a Haar cascade place a head-and-shoulders
// region; a per-pixel background model (MOG2) on a small copy of the frame finds what moves in
// front of the still room; and colour histograms learned from both keep the parts of the person
// that hold still. The mask is their union, cleaned by morphological opening and closing.
// Without the cascade file it runs on motion and colour alone.
std::unique_ptr<PersonSegmenter> makeClassicalPersonSegmenter(
    const std::filesystem::path& faceCascade = defaultFaceCascadePath());

}  // namespace platform::vision
