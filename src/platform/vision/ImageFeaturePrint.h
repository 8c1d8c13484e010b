#pragma once

// Image feature prints in place of the Vision framework's: a fixed-length descriptor of an image
// and a distance between two of them. Ours is computed, not learned (no model can be fetched): the
// image reduced to a coarse grid of luma, two colour-opponent channels and local gradient
// orientations, each channel centred and scaled to unit variance, the whole scaled to unit length.
// The distance of two prints with correlation c is sqrt(2 (1 - c |c|)): sqrt(2 (1 - c^2)) for
// prints that agree (c >= 0), sqrt(2 (1 + c^2)) for ones that oppose. It is 0 for the same
// picture, about 1.41 for pictures that share no structure (uncorrelated) and 2 for opposite
// ones; it rises faster near c = 1 than the prints' Euclidean distance sqrt(2 - 2 c) does, so
// small visible changes (a figure moved, a torch flickering) land between 0.01 and 0.5.
//
// Stateless and reentrant; any thread.

#include <array>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/vision/TextRecognizer.h"

namespace platform::vision {

struct ImageFeaturePrint {
  // Unit length, or all zero for an image without any variation.
  std::vector<float> values;
  // Mean R, G, B (0-1), which tells flat pictures apart.
  std::array<float, 3> meanColour = {0, 0, 0};
};

// Error codes: VisionError::badImage for pixels that do not cover the size (or an empty image).
Result<ImageFeaturePrint> generateImageFeaturePrint(const RgbaPixels& image);

// Fails (VisionError::recognitionFailed) for prints of different lengths or holding a non-finite
// value; otherwise a finite distance in 0..2.
Result<float> featurePrintDistance(const ImageFeaturePrint& a, const ImageFeaturePrint& b);

}  // namespace platform::vision
