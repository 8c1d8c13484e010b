#include "engine/core/VistrelGlobalUniforms.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/core/FakeWorld.h"
#include "engine/core/VistrelCamera.h"

namespace {

using enginetest::FakeWorld;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Compares entry by entry without stopping at the first mismatch, so one failure lists all wrong
// entries. The first index is the column.
void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "column " << c << " row " << r;
}

bool finite(const float4x4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// A lens and frame shape with the vertical and horizontal scale expected on the projection's
// diagonal.
struct LensCase {
  float focalMm;
  float aspect;
  float expectedYs;
  float expectedXs;
};

void PrintTo(const LensCase& c, std::ostream* os) { *os << c.focalMm << " mm at aspect " << c.aspect; }

class CameraProjection : public ::testing::TestWithParam<LensCase> {};

// ys = 1 / tan(fov / 2) = 2 f / 24 for a focal length of at least 14 mm; xs = ys / max(aspect, 0.1).
TEST_P(CameraProjection, ScalesAndDepthColumns) {
  const LensCase& c = GetParam();
  const float4x4 p = vistrelCameraProjection(c.focalMm, c.aspect);
  EXPECT_NEAR(p[1].y, c.expectedYs, 1e-5f);
  EXPECT_NEAR(p[0].x, c.expectedXs, 1e-5f);
  EXPECT_EQ(p[0].y, 0.0f);
  EXPECT_EQ(p[1].x, 0.0f);
  // With near = 0.25 and far = 140 this is far / (near - far) = 140 / -139.75, and the entry in
  // column 3 is near * far / (near - far) = 35 / -139.75.
  EXPECT_NEAR(p[2].z, -1.0017889f, 1e-6f);
  // Makes clip w equal to the distance in front of the camera, which the perspective divide relies
  // on.
  EXPECT_EQ(p[2].w, -1.0f);
  EXPECT_NEAR(p[3].z, -0.2504472f, 1e-6f);
  EXPECT_EQ(p[3].w, 0.0f);
}

// An 85 mm lens gives ys = 85 / 12 = 7.083, and an aspect of 0.5 doubles it to 14.167 for xs.
// Focal lengths under 14 mm or NaN count as 14 mm; aspects that are tiny, negative or NaN count as
// 0.1, so 2 / 0.1 = 20.
INSTANTIATE_TEST_SUITE_P(
    Lenses, CameraProjection,
    ::testing::Values(LensCase{24.0f, 1.0f, 2.0f, 2.0f},
                      LensCase{32.0f, 16.0f / 9.0f, 32.0f / 12.0f, 32.0f / 12.0f * 9.0f / 16.0f},
                      LensCase{50.0f, 2266.0f / 1488.0f, 50.0f / 12.0f, 50.0f / 12.0f * 1488.0f / 2266.0f},
                      LensCase{85.0f, 0.5f, 85.0f / 12.0f, 85.0f / 6.0f},
                      LensCase{14.0f, 1.0f, 14.0f / 12.0f, 14.0f / 12.0f},
                      LensCase{10.0f, 1.0f, 14.0f / 12.0f, 14.0f / 12.0f},
                      LensCase{kNaN, 1.0f, 14.0f / 12.0f, 14.0f / 12.0f}, LensCase{24.0f, 0.0f, 2.0f, 20.0f},
                      LensCase{24.0f, 0.05f, 2.0f, 20.0f}, LensCase{24.0f, -3.0f, 2.0f, 20.0f},
                      LensCase{24.0f, kNaN, 2.0f, 20.0f}));

TEST(CameraProjection, TwentyFourMillimetresIsFiftyThreeDegrees) {
  const float ys = vistrelCameraProjection(24.0f, 1.0f)[1].y;
  // Recovers the angle from the scale: ys is 2, so the full angle is 2 * atan(0.5) = 53.13
  // degrees.
  const float fovDeg = 2.0f * std::atan(1.0f / ys) * 180.0f / std::numbers::pi_v<float>;
  EXPECT_NEAR(fovDeg, 53.13f, 0.01f);
}

// Depth runs 0 at the near plane to 1 at the far plane for points straight ahead.
TEST(CameraProjection, DepthZeroToOne) {
  const float4x4 p = vistrelCameraProjection(32.0f, 1.5f);
  // The camera looks along -Z, so a point ahead has a negative z. The division by w is what the
  // GPU does after the vertex stage.
  const auto depth = [&](float distanceAhead) {
    const float4 clip = p * float4(0.0f, 0.0f, -distanceAhead, 1.0f);
    return clip.z / clip.w;
  };
  EXPECT_NEAR(depth(0.25f), 0.0f, 1e-6f);
  EXPECT_NEAR(depth(140.0f), 1.0f, 1e-5f);
  // Depth grows with distance but is far from linear: 5 units ahead already gives about 0.952 and
  // 10 units about 0.977.
  EXPECT_GT(depth(10.0f), depth(5.0f));
}

// The lower limit on height prevents division by zero for a collapsed window: 640 by 0.5 gives 640
// / 1, not 1280.
TEST(FrameAspectRatio, HeightBelowOneCountsAsOne) {
  EXPECT_FLOAT_EQ(vistrelFrameAspectRatio(1920.0f, 1080.0f), 1920.0f / 1080.0f);
  EXPECT_FLOAT_EQ(vistrelFrameAspectRatio(640.0f, 0.0f), 640.0f);
  EXPECT_FLOAT_EQ(vistrelFrameAspectRatio(640.0f, 0.5f), 640.0f);
}

// The test framework makes a new fixture for every test, so each one starts with a builder that
// has no previous frame.
class GlobalUniforms : public ::testing::Test {
 protected:
  std::shared_ptr<FakeWorld> world = FakeWorld::make();
  VistrelGlobalUniformsBuilder builder;
};

TEST_F(GlobalUniforms, ViewProjectionFromThePose) {
  world->elapsed = 2.5f;
  const VistrelGlobalUniforms u = builder.makeGlobalUniforms(*world, 1.5f, 9);
  // Projection times view: a world point is first moved into camera space and then projected.
  const float4x4 expected = vistrelCameraProjection(32.0f, 1.5f) *
                            lookAtRH(world->camera.eye, world->camera.target, world->camera.up);
  expectNear(u.viewProj, expected, 1e-6f);
  // The tolerance is looser than above because inverting and multiplying in single precision
  // accumulates rounding error.
  expectNear(u.invViewProj * u.viewProj, float4x4::identity(), 1e-3f);
  // The target lands in the middle of the screen.
  const float4 clip = u.viewProj * float4(world->camera.target, 1.0f);
  EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-5f);
  EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-5f);
}

TEST_F(GlobalUniforms, TraumaShakesTheEyeOnly) {
  world->trauma = 0.0f;
  world->elapsed = 1.3f;
  // Without trauma the eye is passed through exactly, with the elapsed time in w.
  EXPECT_EQ(builder.makeGlobalUniforms(*world, 1.0f, 0).cameraPosAndTime, float4(world->camera.eye, 1.3f));

  world->trauma = 1.0f;
  world->elapsed = 0.0f;
  const VistrelGlobalUniforms u = builder.makeGlobalUniforms(*world, 1.0f, 0);
  // At time zero and full trauma the shake offset is purely vertical, 0.18 upwards.
  const float3 shaken = world->camera.eye + float3{0.0f, 0.18f, 0.0f};
  EXPECT_NEAR(u.cameraPosAndTime.x, shaken.x, 1e-6f);
  EXPECT_NEAR(u.cameraPosAndTime.y, shaken.y, 1e-6f);
  EXPECT_NEAR(u.cameraPosAndTime.z, shaken.z, 1e-6f);
  // The view must be built from the shaken eye but the original target and up vector, so the shake
  // also tilts the view slightly.
  expectNear(u.viewProj,
             vistrelCameraProjection(32.0f, 1.0f) * lookAtRH(shaken, world->camera.target, world->camera.up),
             1e-6f);
}

TEST_F(GlobalUniforms, PreviousViewProjectionTrailsByOneBuild) {
  const VistrelGlobalUniforms first = builder.makeGlobalUniforms(*world, 1.0f, 0);
  // The first build has nothing to look back on and uses its own matrix, so it reports no camera
  // motion.
  EXPECT_EQ(first.prevViewProj, first.viewProj);
  world->camera.eye = world->camera.eye + float3{1.0f, 0.0f, 0.0f};
  const VistrelGlobalUniforms second = builder.makeGlobalUniforms(*world, 1.0f, 0);
  // Each build overwrites the remembered matrix, so a second build within one frame would lose the
  // motion since the frame before.
  EXPECT_EQ(second.prevViewProj, first.viewProj);
  EXPECT_NE(second.viewProj, first.viewProj);
  // Builders do not share their memory.
  VistrelGlobalUniformsBuilder other;
  const VistrelGlobalUniforms fresh = other.makeGlobalUniforms(*world, 1.0f, 0);
  EXPECT_EQ(fresh.prevViewProj, fresh.viewProj);
}

TEST_F(GlobalUniforms, SunScreenPosition) {
  // Sun straight ahead of a camera looking down -Z from the origin: the screen centre.
  world->camera.eye = {0.0f, 1.0f, 10.0f};
  world->camera.target = {0.0f, 1.0f, 0.0f};
  world->palette.sunDirection = {0.0f, 0.0f, -2.0f};
  VistrelGlobalUniforms u = builder.makeGlobalUniforms(*world, 1.0f, 0);
  EXPECT_NEAR(u.sunScreenUVAndGodRay.x, 0.5f, 1e-5f);
  EXPECT_NEAR(u.sunScreenUVAndGodRay.y, 0.5f, 1e-5f);
  // The direction was given with length 2 and comes out with length 1.
  EXPECT_EQ(u.sunDirAndMist, float4(0.0f, 0.0f, -1.0f, world->palette.mistDensity));

  // Up and to the right of the view: u above 0.5, v below 0.5 (v grows downward).
  world->palette.sunDirection = {0.2f, 0.2f, -1.0f};
  u = builder.makeGlobalUniforms(*world, 1.0f, 0);
  EXPECT_GT(u.sunScreenUVAndGodRay.x, 0.5f);
  EXPECT_LT(u.sunScreenUVAndGodRay.y, 0.5f);

  // Behind the camera.
  world->palette.sunDirection = {0.0f, 0.3f, 1.0f};
  u = builder.makeGlobalUniforms(*world, 1.0f, 0);
  // A direction behind the camera would project to a mirrored, misleading point, so a fixed
  // position is used and can be compared exactly.
  EXPECT_EQ(u.sunScreenUVAndGodRay.x, 0.5f);
  EXPECT_EQ(u.sunScreenUVAndGodRay.y, 0.18f);
}

TEST_F(GlobalUniforms, ShadowCamera) {
  const VistrelGlobalUniforms u = builder.makeGlobalUniforms(*world, 1.0f, 0);
  const float3 sun = normalize(world->palette.sunDirection);
  // The light sits 44 units from a point at height 2, along the direction to the sun, and looks at
  // height 1 above the origin.
  const float4x4 expected =
      vistrelShadowProjection() * lookAtRH(sun * 44.0f + float3{0, 2, 0}, {0, 1, 0}, {0, 1, 0});
  expectNear(u.lightViewProj, expected, 1e-6f);
  // The light's target sits at the shadow map's centre, at depth (distance - near) / (far - near).
  const float4 clip = u.lightViewProj * float4(0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_NEAR(clip.x, 0.0f, 1e-5f);
  EXPECT_NEAR(clip.y, 0.0f, 1e-5f);
  // Near is 2 and the depth range is 93. With the sun overhead the light would be 45 units from
  // its target, giving 43 / 93 = 0.462.
  EXPECT_NEAR(clip.z, (length(sun * 44.0f + float3{0, 1, 0}) - 2.0f) / 93.0f, 1e-5f);
  // The shadow projection is orthographic, so w stays 1 and no perspective divide is needed.
  EXPECT_EQ(clip.w, 1.0f);
}

// A sun straight overhead makes the shadow camera look straight down, and a degenerate pose
// makes the camera view degenerate: neither may spread NaN into the block.
TEST_F(GlobalUniforms, DegenerateViewsStayFinite) {
  // The view direction is now parallel to the usual up vector, whose cross product is zero, so
  // another up vector has to be used.
  world->palette.sunDirection = {0.0f, 5.0f, 0.0f};
  VistrelGlobalUniforms u = builder.makeGlobalUniforms(*world, 1.0f, 0);
  EXPECT_TRUE(finite(u.lightViewProj));
  const float4 clip = u.lightViewProj * float4(3.0f, 1.0f, -2.0f, 1.0f);
  // The shadow map reaches 24 units to either side of its centre, so x = 3 lands at 0.125 and z =
  // -2 at 0.083 upwards.
  EXPECT_NEAR(clip.x, 3.0f / 24.0f, 1e-5f);
  EXPECT_NEAR(clip.y, 2.0f / 24.0f, 1e-5f);  // screen-up is world -Z

  // An eye on its own target has no view direction, and a zero sun vector cannot be normalized;
  // the sun then falls back to straight up.
  world->camera.eye = world->camera.target;
  world->palette.sunDirection = {0.0f, 0.0f, 0.0f};
  u = builder.makeGlobalUniforms(*world, 1.0f, 0);
  EXPECT_TRUE(finite(u.viewProj));
  EXPECT_TRUE(finite(u.invViewProj));
  EXPECT_TRUE(finite(u.lightViewProj));
  EXPECT_EQ(u.sunDirAndMist.xyz(), (float3{0.0f, 1.0f, 0.0f}));
}

// Uses a distinct value for nearly every input, so a field written to the wrong slot is noticed.
TEST_F(GlobalUniforms, RemainingFieldsFollowTheFrame) {
  world->palette.lavaFactor = 0.51f;
  world->palette.starlightFactor = 0.06f;
  world->palette.exposure = 1.35f;
  world->palette.waterLevelY = -0.35f;
  world->vcamState.anamorphicScopeEnabled = true;
  world->camera.focalLengthMm = 50.0f;
  world->camera.fStop = 1.8f;
  world->camera.focusDistanceM = 7.5f;
  world->ripple = {1.0f, 0.1f, -2.0f, 3.5f};
  world->rippleAlphaValue = 0.6f;
  const VistrelGlobalUniforms u = builder.makeGlobalUniforms(*world, 1.0f, 12);
  const VistrelEnvironmentPalette& p = world->palette;
  EXPECT_EQ(u.sunColorAndStarlight, float4(p.sunRadiance, 0.06f));
  EXPECT_EQ(u.skyZenithAndExposure, float4(p.skyZenith, 1.35f));
  EXPECT_EQ(u.skyHorizonAndLava, float4(p.skyHorizon, 0.51f));
  // Focus distance, f-stop and focal length come first; w is the anamorphic switch as 1 or 0.
  EXPECT_EQ(u.lensDOFParams, float4(7.5f, 1.8f, 50.0f, 1.0f));
  EXPECT_EQ(u.sunScreenUVAndGodRay.z, p.godRayStrength);
  // The integer passed as the last argument arrives here as a float.
  EXPECT_EQ(u.sunScreenUVAndGodRay.w, 12.0f);
  EXPECT_EQ(u.rippleOriginAndRadius, world->ripple);
  // Packs the camera's near and far distances with the water level and the ripple's alpha.
  EXPECT_EQ(u.worldBoundsXZ, float4(0.25f, 140.0f, -0.35f, 0.6f));
  EXPECT_EQ(u.waterDeepTint, float4(p.waterDeepTint, 1.0f));

  world->vcamState.anamorphicScopeEnabled = false;
  EXPECT_EQ(builder.makeGlobalUniforms(*world, 1.0f, 0).lensDOFParams.w, 0.0f);
}

}  // namespace
