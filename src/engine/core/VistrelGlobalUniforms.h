#pragma once

// The per-frame uniform block built from the world's camera, palette, clock, shake and ripple.
// VistrelGlobalUniforms itself (the record and its layout) is in VistrelGPURecords.h.

#include <cstdint>

#include "engine/core/VistrelGPURecords.h"
#include "platform/foundation/SimdMath.h"

class VistrelWorldProtocol;

// Near and far planes of the camera projection.
inline constexpr float kVistrelNearPlane = 0.25f;
inline constexpr float kVistrelFarPlane = 140.0f;

// Right-handed perspective with clip depth 0 (near) to 1 (far) for a 24 mm-high sensor: the
// focal length is taken as at least 14 mm and the aspect ratio as at least 0.1 (NaN lands on
// those floors).
float4x4 vistrelCameraProjection(float focalLengthMm, float aspectRatio);

// Orthographic projection of the sun's shadow camera: half-extent 24, near 2, far 95, depth 0-1.
float4x4 vistrelShadowProjection();

// Width / height of a target whose height is taken as 1 when it is below 1.
float vistrelFrameAspectRatio(float width, float height);

// Builds one uniform block per encoded frame (live or offscreen) and remembers the previous
// view-projection between builds. One per renderer.
class VistrelGlobalUniformsBuilder {
 public:
  VistrelGlobalUniforms makeGlobalUniforms(const VistrelWorldProtocol& world, float aspectRatio,
                                           std::int64_t pointLightCount);

 private:
  float4x4 previousViewProj_ = float4x4::identity();
  bool hasPreviousViewProj_ = false;
};
