/*
 * Holds the limits that keep frame timing and target sizes usable whatever the view or clock
 * reports. Each function depends on its arguments alone.
 */
#include "engine/render/VistrelFrameMath.h"

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any texture side a device offers, and small enough that 4 x side x side fits 64 bits.
constexpr double kMaxTargetSide = 1 << 24;

std::int64_t wholeSide(double side) {
  // The negated test also catches NaN, for which a plain "less than" would be false and let it
  // reach the integer cast.
  if (!(side >= static_cast<double>(kVistrelMinTargetSide))) {
    return kVistrelMinTargetSide;
  }
  return static_cast<std::int64_t>(std::trunc(std::min(side, kMaxTargetSide)));
}

}  // namespace

float vistrelFrameStepDt(double intervalSec) {
  if (!(intervalSec >= 0.001)) {
    return 0.001f;
  }
  return static_cast<float>(std::min(intervalSec, 0.05));
}

VistrelTargetSize vistrelFrameTargetSize(double drawableWidth, double drawableHeight) {
  return {wholeSide(drawableWidth), wholeSide(drawableHeight)};
}

VistrelTargetSize vistrelAtLeastMinTarget(std::int64_t width, std::int64_t height) {
  return {std::max(width, kVistrelMinTargetSide), std::max(height, kVistrelMinTargetSide)};
}

VistrelTargetSize vistrelBloomTargetSize(VistrelTargetSize frame) {
  return {frame.width / 2, frame.height / 2};
}

// From 120 fps, a 10 ms frame gives 0.9 x 120 + 0.1 x 100 = 118.
double vistrelSmoothedFPS(double previousFPS, double frameMs) {
  return 0.9 * previousFPS + 0.1 * 1000.0 / std::max(frameMs, 1.0);
}
