#pragma once

#include "platform/vision/Images.h"

namespace platform::vision {

// The filters the facecam composites with, on OpenCV's imgproc. All return a new picture and
// leave their inputs alone; an empty input gives an empty result.

// Mirrors horizontally within the picture: x becomes width - 1 - x.
BgraImage mirrored(const BgraImage& image);
GrayImage mirrored(const GrayImage& mask);

// Stretches the mask over width x height on both axes (bilinear); a side of 0 counts as 1 pixel.
GrayImage scaledMask(const GrayImage& mask, int width, int height);

// Gaussian blur of standard deviation `sigma` pixels with the edges clamped (edge pixels repeat),
// so the borders do not darken.
BgraImage gaussianBlurred(const BgraImage& image, double sigma);

// Blend with mask: per pixel input * m + background * (1 - m) on premultiplied values, m the
// mask value / 255. All three must have the same size; otherwise the result is empty.
BgraImage blendWithMask(const BgraImage& input, const BgraImage& background, const GrayImage& mask);

// The same with a fully transparent background: the input scaled by the mask, alpha included.
BgraImage cutOut(const BgraImage& input, const GrayImage& mask);

}  // namespace platform::vision
