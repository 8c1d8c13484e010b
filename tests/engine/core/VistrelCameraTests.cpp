#include "engine/core/VistrelCamera.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Every value differs from its counterpart in Desired, so a field that fails to move, or moves
// when it should not, shows up.
VistrelCameraPose startPose() {
  return VistrelCameraPose{
      "Start", {-7.0f, 17.5f, 20.5f}, {0.0f, 0.9f, 0.0f}, {1.0f, 0.0f, 0.0f}, 32.0f, 2.4f, 22.0f, 3.0f};
}

// The goal of a step, with defaults that a test overrides only where it matters.
struct Desired {
  float3 eye{4.0f, 12.0f, 16.0f};
  float3 target{1.0f, 0.5f, -1.0f};
  float focalMm = 24.0f;
  float fStop = 4.0f;
  float rollDeg = -2.0f;
  std::string label = "Wide";
};

// Puts the arguments that vary most first. With elapsed and handheld left at 0 there is no
// hand-held sway, so the eye's goal is exactly d.eye unless the vcam state shifts it.
VistrelCameraPose stepTowards(const VistrelCameraPose& current, const Desired& d,
                              const VistrelVCamState& vcam, float dt, float elapsed = 0.0f,
                              float handheld = 0.0f) {
  return VistrelCameraPose::smoothStepCamera(current, d.eye, d.target, d.focalMm, d.fStop, d.rollDeg, d.label,
                                             vcam, elapsed, handheld, dt);
}

void expectNear(float3 actual, float3 expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

bool finite(float3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool finite(const float4x4& m) {
  // The first index is the column and the second the row, as in the other matrix checks here.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

TEST(SmoothStepCamera, ZeroDtKeepsPositionsAndLensButRecomputesLabelAndUp) {
  const VistrelCameraPose current = startPose();
  // Elapsed time and sway are non-zero on purpose: with a dt of 0 the sway must not reach the eye
  // either. The comparisons below are therefore exact.
  const VistrelCameraPose next = stepTowards(current, Desired{}, VistrelVCamState{}, 0.0f, 1.7f, 0.04f);
  EXPECT_EQ(next.eye, current.eye);
  EXPECT_EQ(next.target, current.target);
  EXPECT_EQ(next.focalLengthMm, current.focalLengthMm);
  EXPECT_EQ(next.fStop, current.fStop);
  EXPECT_EQ(next.focusDistanceM, current.focusDistanceM);
  EXPECT_EQ(next.rollDeg, current.rollDeg);
  EXPECT_EQ(next.shotLabel, "Wide");
  // The up vector comes from the roll, never from the current pose's (1, 0, 0).
  const float3 fwd = normalize(current.target - current.eye);
  const float3 right = normalize(cross(fwd, {0.0f, 1.0f, 0.0f}));
  // Roll has not moved, so the angle is the current pose's 3 degrees and not the desired -2.
  const float r = 3.0f * kPi / 180.0f;
  expectNear(next.up, normalize(std::cos(r) * float3{0, 1, 0} + std::sin(r) * right), 1e-6f);
}

// Any dt of 1/6 s or more makes both rates 1: the pose lands on its targets in one step.
class SmoothStepLargeDt : public ::testing::TestWithParam<float> {};

TEST_P(SmoothStepLargeDt, SnapsToTargets) {
  const Desired d;
  const float elapsed = 0.8f;
  const float handheld = 0.04f;
  const VistrelCameraPose next =
      stepTowards(startPose(), d, VistrelVCamState{}, GetParam(), elapsed, handheld);
  // The sway belongs to the eye's goal. For 0.8 s and 0.04 it is about 0.0386 in x and -0.0227 in
  // y; z and the look target stay still.
  const float3 swayedEye =
      d.eye + float3{handheld * std::sin(2.3f * elapsed), 0.72f * handheld * std::cos(3.1f * elapsed), 0.0f};
  expectNear(next.eye, swayedEye, 1e-5f);
  expectNear(next.target, d.target, 1e-6f);
  EXPECT_FLOAT_EQ(next.focalLengthMm, d.focalMm);
  EXPECT_FLOAT_EQ(next.fStop, d.fStop);
  EXPECT_FLOAT_EQ(next.rollDeg, d.rollDeg);
  // Focus is measured from the new eye, sway included, and not from d.eye.
  EXPECT_FLOAT_EQ(next.focusDistanceM, distance(next.eye, next.target));
}

// The second value sits just past the threshold. The larger ones show that the rate is capped: at
// 6 per second an uncapped dt of 0.2 would give 1.2 and overshoot the goal.
INSTANTIATE_TEST_SUITE_P(Dts, SmoothStepLargeDt, ::testing::Values(0.2f, 1.0f / 6.0f + 1e-6f, 5.0f, 1e6f));

TEST(SmoothStepCamera, PartialStepMovesByTheRates) {
  const VistrelCameraPose current = startPose();
  const Desired d;
  const float dt = 0.05f;  // kP = 0.3, kF = 0.4
  const VistrelCameraPose next = stepTowards(current, d, VistrelVCamState{}, dt);
  // For x this is -7 + 11 * 0.3 = -3.7. The lens values below move the same way: focal length to
  // 29.6, f-stop to 2.88 and roll to 1.5.
  expectNear(next.eye, current.eye + (d.eye - current.eye) * 0.3f, 1e-5f);
  expectNear(next.target, current.target + (d.target - current.target) * 0.3f, 1e-5f);
  EXPECT_NEAR(next.focalLengthMm, 32.0f + (24.0f - 32.0f) * 0.3f, 1e-5f);
  EXPECT_NEAR(next.fStop, 2.4f + (4.0f - 2.4f) * 0.3f, 1e-5f);
  EXPECT_NEAR(next.rollDeg, 3.0f + (-2.0f - 3.0f) * 0.3f, 1e-5f);
  // The focus goal is the distance between the eye and target already moved in this step, not
  // between their final goals, and focus follows it at the faster rate of 0.4.
  const float focusGoal = distance(next.eye, next.target);
  EXPECT_NEAR(next.focusDistanceM, 22.0f + (focusGoal - 22.0f) * 0.4f, 1e-4f);
}

TEST(SmoothStepCamera, ManualLensOverridesTheWorldUntilCleared) {
  VistrelVCamState vcam;
  vcam.manualLensOverrideMm = 50.0f;
  Desired d;
  d.focalMm = 24.0f;
  // One partial step gives 32 + (50 - 32) * 0.3 = 37.4; without the override it would drop to
  // 29.6.
  VistrelCameraPose pose = stepTowards(startPose(), d, vcam, 0.05f);
  EXPECT_GT(pose.focalLengthMm, 32.0f);  // pulled towards 50, not 24
  pose = stepTowards(pose, d, vcam, 0.2f);
  EXPECT_FLOAT_EQ(pose.focalLengthMm, 50.0f);
  // Clearing the optional hands the lens back to the world's 24 mm; the override leaves nothing
  // behind in the pose.
  vcam.manualLensOverrideMm.reset();
  pose = stepTowards(pose, d, vcam, 0.2f);
  EXPECT_FLOAT_EQ(pose.focalLengthMm, 24.0f);
}

// Head position and the eye shift it must cause: 2.2 times x and 1.4 times y, outside the dead
// zone.
struct ParallaxCase {
  float x, y;
  float3 expectedOffset;
};

void PrintTo(const ParallaxCase& c, std::ostream* os) { *os << "head at (" << c.x << ", " << c.y << ")"; }

class HeadParallax : public ::testing::TestWithParam<ParallaxCase> {};

TEST_P(HeadParallax, OffsetsTheEyeOutsideSimulcamAboveTheDeadZone) {
  const ParallaxCase& c = GetParam();
  VistrelVCamState vcam;
  vcam.headParallaxX = c.x;
  vcam.headParallaxY = c.y;
  const Desired d;
  // A full step without sway, so the difference between the new eye and d.eye is the parallax
  // alone.
  const VistrelCameraPose next = stepTowards(startPose(), d, vcam, 0.2f);
  expectNear(next.eye - d.eye, c.expectedOffset, 1e-6f);
}

// The dead zone ends just above 0.001: exactly 0.001 on both axes still gives nothing. It is one
// gate for both axes, compared by magnitude, so in the last case x = -1 also lets the tiny y
// through, as 0.0005 * 1.4 = 0.0007.
INSTANTIATE_TEST_SUITE_P(Offsets, HeadParallax,
                         ::testing::Values(ParallaxCase{0.0005f, 0.0005f, {0, 0, 0}},
                                           ParallaxCase{0.002f, 0.0f, {0.0044f, 0, 0}},
                                           ParallaxCase{0.0f, -0.5f, {0, -0.7f, 0}},
                                           ParallaxCase{0.001f, 0.001f, {0, 0, 0}},
                                           ParallaxCase{-1.0f, 0.0005f, {-2.2f, 0.0007f, 0}}));

TEST(SmoothStepCamera, SimulcamDrivesEyeRollAndLabel) {
  VistrelVCamState vcam;
  vcam.isSimulcamActive = true;
  vcam.deviceYawRad = 0.1f;
  vcam.devicePitchRad = -0.2f;
  vcam.deviceRollRad = 0.5f;
  vcam.headParallaxX = 0.3f;
  vcam.headParallaxY = 0.0004f;  // no dead zone in simulcam
  const Desired d;
  const VistrelCameraPose next = stepTowards(startPose(), d, vcam, 0.2f);
  EXPECT_EQ(next.shotLabel, kVistrelSimulcamShotLabel);
  expectNear(next.eye - d.eye, {0.1f * 4.5f + 0.3f * 2.8f, -0.2f * 3.2f + 0.0004f * 1.8f, 0.0f}, 1e-5f);
  EXPECT_FLOAT_EQ(next.rollDeg, d.rollDeg + 0.5f * 18.0f);
}

TEST(SmoothStepCamera, FocusTargetNeverBelowMinimum) {
  Desired d;
  d.eye = {0.0f, 1.0f, 0.0f};
  // Only 0.5 away from the eye, so the minimum of 1.2 takes over as the focus goal.
  d.target = {0.0f, 1.0f, -0.5f};
  const VistrelCameraPose next = stepTowards(startPose(), d, VistrelVCamState{}, 0.2f);
  EXPECT_NEAR(next.focusDistanceM, 1.2f, 1e-5f);
}

// At 90 degrees the cosine term of the up vector vanishes and the sine term leaves just the right
// vector, which also fixes the direction in which positive roll turns.
TEST(SmoothStepCamera, Roll90MakesUpTheRightVector) {
  Desired d;
  d.rollDeg = 90.0f;
  const VistrelCameraPose next = stepTowards(startPose(), d, VistrelVCamState{}, 0.2f);
  const float3 right = normalize(cross(normalize(next.target - next.eye), {0.0f, 1.0f, 0.0f}));
  expectNear(next.up, right, 1e-6f);
}

// Coinciding eye and target, a vertical view and a NaN dt must all give a usable pose.
TEST(SmoothStepCamera, DegenerateInputsStayFinite) {
  // One pose goal without a usable right vector: either there is no view direction, or it is
  // parallel to the world's up axis.
  struct Case {
    const char* name;
    float3 eye, target;
    float dt;
  };
  const Case cases[] = {
      {"EyeOnTarget", {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, 0.2f},
      {"StraightDown", {0.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.2f},
      {"StraightUp", {0.0f, 0.0f, 0.0f}, {0.0f, 30.0f, 0.0f}, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desired d;
    d.eye = c.eye;
    d.target = c.target;
    // A non-zero roll brings the right vector into the up vector, so a bad one could not go
    // unnoticed.
    d.rollDeg = 10.0f;
    const VistrelCameraPose next = stepTowards(startPose(), d, VistrelVCamState{}, c.dt);
    EXPECT_TRUE(finite(next.eye));
    EXPECT_TRUE(finite(next.up));
    EXPECT_NEAR(length(next.up), 1.0f, 1e-5f);
    EXPECT_TRUE(std::isfinite(next.focusDistanceM));
    // The resulting pose must also work as input to the view matrix, which is where a bad up
    // vector would do its harm.
    EXPECT_TRUE(finite(lookAtRH(next.eye, next.target, next.up)));
  }
  // A NaN dt must act like a dt of 0. Without that, NaN would spread into the pose and stay there,
  // since each step starts from the last result.
  const VistrelCameraPose current = startPose();
  const VistrelCameraPose next =
      stepTowards(current, Desired{}, VistrelVCamState{}, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(next.eye, current.eye);
  EXPECT_EQ(next.focalLengthMm, current.focalLengthMm);
  EXPECT_EQ(next.focusDistanceM, current.focusDistanceM);
}

// --- look-at ------------------------------------------------------------------------------------

void expectOrthonormalRightHanded(const float4x4& view) {
  // Matrices are stored by column, so a row is gathered from the same component of three columns.
  const float3 s{view[0].x, view[1].x, view[2].x};
  const float3 u{view[0].y, view[1].y, view[2].y};
  const float3 f{view[0].z, view[1].z, view[2].z};
  EXPECT_NEAR(length(s), 1.0f, 1e-5f);
  EXPECT_NEAR(length(u), 1.0f, 1e-5f);
  EXPECT_NEAR(length(f), 1.0f, 1e-5f);
  EXPECT_NEAR(dot(s, u), 0.0f, 1e-5f);
  expectNear(cross(s, u), f, 1e-5f);
  EXPECT_EQ(view[0].w, 0.0f);
  EXPECT_EQ(view[3].w, 1.0f);
}

TEST(LookAtRH, MatchesTheDefinition) {
  // From +Z towards the origin the view is the identity rotation moved by -5 along z.
  const float4x4 simple = lookAtRH({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  // Each brace is a column; the last one holds the translation.
  const float4x4 expected{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -5, 1}};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(simple[c][r], expected[c][r], 1e-6f) << c << "," << r;

  struct Case {
    float3 eye, target, up;
  };
  // The cases cover a steep downward view, a tilted up vector and a level view along +x.
  const Case cases[] = {
      {{-7.0f, 17.5f, 20.5f}, {0.0f, 0.9f, 0.0f}, {0.0f, 1.0f, 0.0f}},
      {{3.0f, 1.0f, -4.0f}, {-2.0f, 0.5f, 6.0f}, {0.1f, 1.0f, 0.0f}},
      {{0.0f, 2.0f, 0.0f}, {5.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const float4x4 view = lookAtRH(c.eye, c.target, c.up);
    expectOrthonormalRightHanded(view);
    // The eye goes to the origin and the target straight ahead on -z.
    expectNear((view * float4(c.eye, 1.0f)).xyz(), {0, 0, 0}, 1e-4f);
    // A w of 1 lets the translation act on points. In the third case the target is 5 away and
    // lands on (0, 0, -5).
    expectNear((view * float4(c.target, 1.0f)).xyz(), {0, 0, -distance(c.eye, c.target)}, 1e-4f);
    // The given up vector stays in the upper half of the view.
    EXPECT_GT((view * float4(c.up, 0.0f)).y, 0.0f);
  }
}

// Each block removes something the axes are normally built from: the view direction, an up vector
// not parallel to it, or any up vector at all.
TEST(LookAtRH, DegenerateViewsStayOrthonormal) {
  {
    SCOPED_TRACE("eye on target");
    const float4x4 view = lookAtRH({1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f});
    ASSERT_TRUE(finite(view));
    expectOrthonormalRightHanded(view);
    // With no direction to look in, any proper rotation will do; what still has to hold is that
    // the eye lands on the origin.
    expectNear((view * float4(1.0f, 2.0f, 3.0f, 1.0f)).xyz(), {0, 0, 0}, 1e-5f);
  }
  {
    SCOPED_TRACE("looking straight down");
    // The up vector is parallel to the view here, so their cross product is zero and a substitute
    // axis is needed. The target is 46 - 1 = 45 ahead.
    const float4x4 view = lookAtRH({0.0f, 46.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    ASSERT_TRUE(finite(view));
    expectOrthonormalRightHanded(view);
    expectNear((view * float4(0.0f, 1.0f, 0.0f, 1.0f)).xyz(), {0, 0, -45.0f}, 1e-4f);
    // Screen-up points to world -Z.
    expectNear((view * float4(0.0f, 0.0f, -1.0f, 0.0f)).xyz(), {0, 1, 0}, 1e-6f);
  }
  {
    SCOPED_TRACE("zero up vector");
    const float4x4 view = lookAtRH({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(finite(view));
    expectOrthonormalRightHanded(view);
  }
}

// --- VistrelVCamState JSON ----------------------------------------------------------------------

std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(VistrelVCamStateJSON, WritesKeysInFieldOrderAndLensOnlyWhenPresent) {
  VistrelVCamState state;
  // Four of the seven fields stay at their defaults, which shows that default values are written
  // too.
  state.isSimulcamActive = true;
  state.devicePitchRad = 0.1f;
  state.headParallaxY = -0.25f;
  auto encoded = state.toJSON();
  ASSERT_TRUE(encoded.ok());
  const std::vector<std::string> seven{"isSimulcamActive",      "devicePitchRad", "deviceRollRad",
                                       "deviceYawRad",          "headParallaxX",  "headParallaxY",
                                       "anamorphicScopeEnabled"};
  EXPECT_EQ(keysOf(encoded.value()), seven);
  // Fixes the number format as well: 0.1f appears as 0.1, not as the long digits of its double
  // value, and whole floats keep their ".0".
  EXPECT_EQ(platform::json::encodeCompact(encoded.value()),
            R"({"isSimulcamActive":true,"devicePitchRad":0.1,"deviceRollRad":0.0,"deviceYawRad":0.0,)"
            R"("headParallaxX":0.0,"headParallaxY":-0.25,"anamorphicScopeEnabled":false})");

  state.manualLensOverrideMm = 85.0f;
  encoded = state.toJSON();
  ASSERT_TRUE(encoded.ok());
  std::vector<std::string> eight = seven;
  // The lens key, when present, comes after the seven fixed ones.
  eight.push_back("manualLensOverrideMm");
  EXPECT_EQ(keysOf(encoded.value()), eight);

  // Goes through text into plain nlohmann::json, which sorts the keys, so decoding cannot depend
  // on their order.
  auto decoded = VistrelVCamState::fromJSON(nlohmann::json::parse(encoded.value().dump()));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), state);
}

TEST(VistrelVCamStateJSON, NonFiniteValueFailsTheEncode) {
  VistrelVCamState state;
  // JSON has no number for infinity, and nlohmann's dump would write null, so the encode has to
  // report an error.
  state.deviceYawRad = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(state.toJSON().ok());
}

TEST(VistrelVCamStateJSON, DecodeRequiresSevenKeysAndIgnoresUnknownOnes) {
  // Whole numbers such as 1 and -2 must be accepted for float fields.
  const nlohmann::json full = nlohmann::json::parse(
      R"({"isSimulcamActive":false,"devicePitchRad":1,"deviceRollRad":0.5,"deviceYawRad":-2,)"
      R"("headParallaxX":0,"headParallaxY":0,"anamorphicScopeEnabled":true,"somethingElse":[1,2]})");
  auto decoded = VistrelVCamState::fromJSON(full);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value().devicePitchRad, 1.0f);
  EXPECT_EQ(decoded.value().deviceYawRad, -2.0f);
  EXPECT_TRUE(decoded.value().anamorphicScopeEnabled);
  EXPECT_FALSE(decoded.value().manualLensOverrideMm.has_value());

  for (const char* key : {"isSimulcamActive", "devicePitchRad", "deviceRollRad", "deviceYawRad",
                          "headParallaxX", "headParallaxY", "anamorphicScopeEnabled"}) {
    // Starts from a fresh copy each time, so exactly one key is missing.
    nlohmann::json missing = full;
    missing.erase(key);
    auto result = VistrelVCamState::fromJSON(missing);
    ASSERT_FALSE(result.ok()) << key;
    // The message has to name the missing key, whatever the rest of its wording.
    EXPECT_NE(result.error().message.find(key), std::string::npos) << result.error().message;
  }

  struct Bad {
    const char* key;
    nlohmann::json value;
  };
  // No conversions: 1 is not a bool, and a string is not a number. 1e300 is valid JSON and fits a
  // double, but lies beyond the range of float.
  for (const Bad& bad :
       {Bad{"isSimulcamActive", 1}, Bad{"devicePitchRad", "0.1"}, Bad{"deviceRollRad", nullptr},
        Bad{"manualLensOverrideMm", "50"}, Bad{"headParallaxX", 1e300}}) {
    nlohmann::json wrong = full;
    // Replaces the value, or adds the key in the case of manualLensOverrideMm, which the full
    // object does not contain.
    wrong[bad.key] = bad.value;
    EXPECT_FALSE(VistrelVCamState::fromJSON(wrong).ok()) << bad.key;
  }

  // Null counts as absent for the optional lens, whereas null in a required field such as
  // deviceRollRad is an error.
  nlohmann::json nullLens = full;
  nullLens["manualLensOverrideMm"] = nullptr;
  ASSERT_TRUE(VistrelVCamState::fromJSON(nullLens).ok());
  EXPECT_FALSE(VistrelVCamState::fromJSON(nullLens).value().manualLensOverrideMm.has_value());

  // The top level must be an object.
  EXPECT_FALSE(VistrelVCamState::fromJSON(nlohmann::json::array()).ok());
}

}  // namespace
