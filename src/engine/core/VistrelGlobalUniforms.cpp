/*
 * Turns a world's camera pose, palette and clock into the uniform block for one frame. The shaken
 * eye feeds the view matrix, and the view-projection built from it then places the sun on screen
 * and is inverted for the shaders. The builder keeps that matrix between calls, so each call moves
 * its history on by one frame.
 */
#include "engine/core/VistrelGlobalUniforms.h"

#include <cmath>

#include "engine/core/VistrelCamera.h"
#include "engine/core/VistrelWorldProtocol.h"

namespace {

constexpr float3 kWorldUp{0.0f, 1.0f, 0.0f};

}  // namespace

float4x4 vistrelCameraProjection(float focalLengthMm, float aspectRatio) {
  const float fov = 2.0f * std::atan(24.0f / (2.0f * atLeast(focalLengthMm, 14.0f)));
  // The tangent undoes the arctangent, so ys is the clamped focal length over 12: 24 mm gives 2,
  // and the 14 mm floor about 1.17.
  const float ys = 1.0f / std::tan(fov * 0.5f);
  const float xs = ys / atLeast(aspectRatio, 0.1f);
  constexpr float n = kVistrelNearPlane;
  constexpr float f = kVistrelFarPlane;
  // The -1 makes w equal -z, so after the divide z = -0.25 lands on depth 0 and z = -140 on depth
  // 1.
  return {{xs, 0.0f, 0.0f, 0.0f},
          {0.0f, ys, 0.0f, 0.0f},
          {0.0f, 0.0f, f / (n - f), -1.0f},
          {0.0f, 0.0f, n * f / (n - f), 0.0f}};
}

float4x4 vistrelShadowProjection() {
  // 93 is the depth range 95 - 2, so z = -2 maps to 0 and z = -95 to 1, with w staying 1.
  return {{1.0f / 24.0f, 0.0f, 0.0f, 0.0f},
          {0.0f, 1.0f / 24.0f, 0.0f, 0.0f},
          {0.0f, 0.0f, -1.0f / 93.0f, 0.0f},
          {0.0f, 0.0f, -2.0f / 93.0f, 1.0f}};
}

float vistrelFrameAspectRatio(float width, float height) { return width / atLeast(height, 1.0f); }

VistrelGlobalUniforms VistrelGlobalUniformsBuilder::makeGlobalUniforms(const VistrelWorldProtocol& world,
                                                                       float aspectRatio,
                                                                       std::int64_t pointLightCount) {
  const VistrelCameraPose pose = world.activeCamera();
  const VistrelEnvironmentPalette palette = world.activeEnvironment();
  const float t = world.elapsedSeconds();
  const float trauma = world.cameraTrauma();

  VistrelGlobalUniforms u{};

  const float4x4 projection = vistrelCameraProjection(pose.focalLengthMm, aspectRatio);
  // Shake moves the eye but not the target, so it also turns the view slightly; at trauma 1 it
  // reaches 0.22 in x and 0.18 in y.
  const float3 eye =
      pose.eye + float3{std::sin(43.0f * t) * trauma * 0.22f, std::cos(51.0f * t) * trauma * 0.18f, 0.0f};
  const float4x4 view = lookAtRH(eye, pose.target, pose.up);
  u.viewProj = projection * view;

  // The first build has no history and reports its own matrix, which reads as no motion. This must
  // run before previousViewProj_ is overwritten.
  u.prevViewProj = hasPreviousViewProj_ ? previousViewProj_ : u.viewProj;
  previousViewProj_ = u.viewProj;
  hasPreviousViewProj_ = true;

  // A palette without a sun direction lights from straight above rather than spreading NaN.
  const float3 sun = normalizeOr(palette.sunDirection, kWorldUp);
  const float4 sunClip = u.viewProj * float4(eye + sun * 80.0f, 1.0f);
  float2 sunUV{0.5f, 0.18f};
  // A sun behind the camera has negative w, and dividing by it would mirror the point onto the
  // screen, so the default position stays. The v axis points down: y / w = 1 gives v = 0.
  if (sunClip.w > 0.01f) {
    sunUV = {sunClip.x / sunClip.w * 0.5f + 0.5f, 0.5f - sunClip.y / sunClip.w * 0.5f};
  }

  const float4x4 lightView =
      lookAtRH(sun * 44.0f + float3{0.0f, 2.0f, 0.0f}, float3{0.0f, 1.0f, 0.0f}, kWorldUp);
  u.lightViewProj = vistrelShadowProjection() * lightView;
  u.invViewProj = inverse(u.viewProj);

  u.cameraPosAndTime = float4(eye, t);
  u.sunDirAndMist = float4(sun, palette.mistDensity);
  u.sunColorAndStarlight = float4(palette.sunRadiance, palette.starlightFactor);
  u.skyZenithAndExposure = float4(palette.skyZenith, palette.exposure);
  u.skyHorizonAndLava = float4(palette.skyHorizon, palette.lavaFactor);
  u.lensDOFParams = float4(pose.focusDistanceM, pose.fStop, pose.focalLengthMm,
                           world.vcam().anamorphicScopeEnabled ? 1.0f : 0.0f);
  u.sunScreenUVAndGodRay =
      float4(sunUV.x, sunUV.y, palette.godRayStrength, static_cast<float>(pointLightCount));
  u.rippleOriginAndRadius = world.rippleOriginAndRadius();
  u.worldBoundsXZ = float4(kVistrelNearPlane, kVistrelFarPlane, palette.waterLevelY, world.rippleAlpha());
  u.waterDeepTint = float4(palette.waterDeepTint, 1.0f);
  return u;
}
