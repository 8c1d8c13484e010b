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

VistrelWorldBox vistrelUnion(const VistrelWorldBox& a, const VistrelWorldBox& b) {
  return {{std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)},
          {std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)}};
}

VistrelWorldBox vistrelInstanceWorldBox(const VistrelInstanceGPU& instance, float3 meshMin, float3 meshMax) {
  float3 lo = meshMin;
  float3 hi = meshMax;
  const float mode = std::round(instance.animParams.x);
  if (mode >= 1.0f && mode <= 4.0f) {
    // The animations sway, bob, spin about the vertical and swing about a pivot 1.35 up: none
    // moves a point farther from the origin than its distance plus 2 x 1.35 (the swing about the
    // pivot) and a little, so a cube of that half side holds every pose.
    float reach = 0.0f;
    for (const float x : {lo.x, hi.x}) {
      for (const float y : {lo.y, hi.y}) {
        for (const float z : {lo.z, hi.z}) {
          reach = std::max(reach, std::sqrt(x * x + y * y + z * z));
        }
      }
    }
    reach = reach * 1.05f + 2.8f;
    lo = {-reach, -reach, -reach};
    hi = {reach, reach, reach};
  }
  const float3 centre = (lo + hi) * 0.5f;
  const float3 half = (hi - lo) * 0.5f;
  const float4x4& m = instance.modelMatrix;
  const float4 c = m * float4(centre, 1.0f);
  float3 e;
  for (std::size_t row = 0; row < 3; ++row) {
    const float extent =
        std::abs(m.at(row, 0)) * half.x + std::abs(m.at(row, 1)) * half.y + std::abs(m.at(row, 2)) * half.z;
    // A hundredth more than the exact extent holds the corners whatever the rounding.
    (row == 0 ? e.x : row == 1 ? e.y : e.z) = extent + 0.01f;
  }
  return {c.xyz() - e, c.xyz() + e};
}

std::uint32_t vistrelLightsReaching(const VistrelWorldBox& box,
                                    std::span<const VistrelPointLightGPU> lights) {
  // Rounding in the shader's distance, and in the box's own arithmetic, stays well inside this.
  constexpr float kMargin = 0.05f;
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < lights.size() && i < 32; ++i) {
    const float4 light = lights[i].posAndRadius;
    const float dx = std::max({box.lo.x - light.x, 0.0f, light.x - box.hi.x});
    const float dy = std::max({box.lo.y - light.y, 0.0f, light.y - box.hi.y});
    const float dz = std::max({box.lo.z - light.z, 0.0f, light.z - box.hi.z});
    const float reach = light.w + kMargin;
    // NaN anywhere keeps the light: leaving one out must be certain.
    if (!(dx * dx + dy * dy + dz * dz >= reach * reach)) {
      mask |= std::uint32_t{1} << i;
    }
  }
  return mask;
}

void vistrelFillDrawLights(std::uint32_t mask, std::span<const VistrelPointLightGPU> lights,
                           VistrelDrawLightsGPU& into) {
  into.count = 0;
  for (std::size_t i = 0; i < lights.size() && i < 32; ++i) {
    if ((mask >> i & 1u) != 0 && static_cast<std::size_t>(into.count) < std::size(into.lights)) {
      into.lights[into.count++] = lights[i];
    }
  }
}
