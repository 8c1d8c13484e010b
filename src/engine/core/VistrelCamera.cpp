/*
 * Moves a camera pose one damped step towards a goal, builds the view matrix for such a pose, and
 * stores the virtual-camera settings as JSON. A step first shifts the desired eye and roll by
 * device, parallax and handheld offsets, then blends the current values towards the results, and
 * last derives focus and the up vector from the new pose. It keeps no state: the caller feeds each
 * returned pose into the next step. That up vector need not be perpendicular to the view, because
 * lookAtRH rebuilds the axes.
 */
#include "engine/core/VistrelCamera.h"

#include <cmath>
#include <numbers>

#include "platform/foundation/Json.h"

namespace {

constexpr float3 kWorldUp{0.0f, 1.0f, 0.0f};
// Stand-in up vector when the real one is parallel to the viewing direction.
constexpr float3 kVerticalViewUp{0.0f, 0.0f, -1.0f};
// Below this length a difference of points or a cross product has no usable direction.
constexpr float kMinDirectionLength = 1e-6f;

// Covers the fraction k of the remaining distance: from 10 towards 20 with k = 0.1 gives 11. With
// k between 0 and 1 it does not overshoot.
float approach(float current, float target, float k) { return current + (target - current) * k; }
float3 approach(float3 current, float3 target, float k) { return current + (target - current) * k; }

// A rate factor min(rate * dt, 1); a NaN dt moves nothing rather than poisoning the pose.
float rateFactor(float rate, float dt) { return atMostOr(rate * dt, 1.0f, 0.0f); }

}  // namespace

VistrelCameraPose VistrelCameraPose::smoothStepCamera(const VistrelCameraPose& current, float3 desiredEye,
                                                      float3 desiredTarget, float desiredFocalMm,
                                                      float desiredFStop, float desiredRollDeg,
                                                      std::string_view shotLabel,
                                                      const VistrelVCamState& vcam, float elapsedSeconds,
                                                      float handheldAmt, float dt) {
  // Starts from defaults and not from a copy of the current pose, so a field added to the pose
  // must also be assigned here or it resets on each step.
  VistrelCameraPose next;

  float3 eyeGoal = desiredEye;
  float rollGoal = desiredRollDeg;
  if (vcam.isSimulcamActive) {
    next.shotLabel = std::string(kVistrelSimulcamShotLabel);
    // Offsets run along world X and Y whatever way the camera faces. A yaw of 0.1 rad with a
    // parallax of 0.5 moves the goal by 0.45 + 1.4 = 1.85 units in X.
    eyeGoal += float3{vcam.deviceYawRad * 4.5f + vcam.headParallaxX * 2.8f,
                      vcam.devicePitchRad * 3.2f + vcam.headParallaxY * 1.8f, 0.0f};
    // Radians of device roll become degrees of camera roll at 18 to 1: 0.5 rad adds 9 degrees.
    rollGoal = desiredRollDeg + vcam.deviceRollRad * 18.0f;
  } else {
    next.shotLabel = std::string(shotLabel);
    // Parallax within 0.001 on both axes is ignored; once either axis exceeds that, both are
    // applied.
    if (std::fabs(vcam.headParallaxX) > 0.001f || std::fabs(vcam.headParallaxY) > 0.001f) {
      eyeGoal += float3{vcam.headParallaxX * 2.2f, vcam.headParallaxY * 1.4f, 0.0f};
    }
  }

  const float t = elapsedSeconds;
  // The sway moves the goal and not the eye, so it is damped like the rest. The two axes run at
  // different frequencies, so the path is not a plain circle or line.
  eyeGoal += float3{handheldAmt * std::sin(2.3f * t), 0.72f * handheldAmt * std::cos(3.1f * t), 0.0f};

  // At dt = 1/60 s these are 0.1 and about 0.133, so focus closes in faster than the rest; it
  // reaches its goal in one step from 1/8 s, the others from 1/6 s.
  const float kP = rateFactor(6.0f, dt);
  const float kF = rateFactor(8.0f, dt);

  next.eye = approach(current.eye, eyeGoal, kP);
  next.target = approach(current.target, desiredTarget, kP);

  // An override replaces the goal only, so the lens still eases towards it without a jump.
  const float focalGoal = vcam.manualLensOverrideMm.value_or(desiredFocalMm);
  // Measured between the already stepped eye and target, so it must follow them; focus then tracks
  // the framing of this pose and not the final one. The goal stays at 1.2 m or more.
  const float focusGoal = atLeast(distance(next.eye, next.target), 1.2f);

  next.focalLengthMm = approach(current.focalLengthMm, focalGoal, kP);
  next.fStop = approach(current.fStop, desiredFStop, kP);
  next.rollDeg = approach(current.rollDeg, rollGoal, kP);
  next.focusDistanceM = approach(current.focusDistanceM, focusGoal, kF);

  // Coinciding eye and target look along -Z; a vertical view takes its right vector from the
  // same stand-in up that lookAtRH uses, so the two agree.
  const float3 fwd = normalizeOr(next.target - next.eye, float3{0.0f, 0.0f, -1.0f}, kMinDirectionLength);
  // The zero vector serves as a marker that the view is parallel to world up, which the next line
  // tests for.
  float3 right = normalizeOr(cross(fwd, kWorldUp), float3{}, kMinDirectionLength);
  if (right == float3{}) right = normalize(cross(fwd, kVerticalViewUp));
  const float r = next.rollDeg * std::numbers::pi_v<float> / 180.0f;
  // Roll turns up from world +Y towards the right vector: 0 degrees gives +Y, 90 degrees gives
  // right.
  next.up = normalizeOr(std::cos(r) * kWorldUp + std::sin(r) * right, kWorldUp);
  return next;
}

float4x4 lookAtRH(float3 eye, float3 target, float3 up) {
  // Points from the target back to the eye, because the view looks down its negative z axis.
  const float3 f = normalizeOr(eye - target, float3{0.0f, 0.0f, 1.0f}, kMinDirectionLength);
  float3 s = normalizeOr(cross(up, f), float3{}, kMinDirectionLength);
  if (s == float3{}) s = normalizeOr(cross(kWorldUp, f), float3{}, kMinDirectionLength);
  if (s == float3{}) s = normalize(cross(kVerticalViewUp, f));
  // Already of unit length, as f and s are perpendicular unit vectors.
  const float3 u = cross(f, s);
  // Each inner brace is a column, so s, u and f end up as rows and the last column holds the
  // translation. For an eye at (0, 0, 5) looking at the origin it is (0, 0, -5, 1), which puts the
  // origin 5 units in front of the camera.
  return {{s.x, u.x, f.x, 0.0f},
          {s.y, u.y, f.y, 0.0f},
          {s.z, u.z, f.z, 0.0f},
          {-dot(s, eye), -dot(u, eye), -dot(f, eye), 1.0f}};
}

platform::Result<nlohmann::ordered_json> VistrelVCamState::toJSON() const {
  using platform::json::floatNumber;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["isSimulcamActive"] = isSimulcamActive;
  out["devicePitchRad"] = floatNumber(devicePitchRad);
  out["deviceRollRad"] = floatNumber(deviceRollRad);
  out["deviceYawRad"] = floatNumber(deviceYawRad);
  out["headParallaxX"] = floatNumber(headParallaxX);
  out["headParallaxY"] = floatNumber(headParallaxY);
  out["anamorphicScopeEnabled"] = anamorphicScopeEnabled;
  if (manualLensOverrideMm) out["manualLensOverrideMm"] = floatNumber(*manualLensOverrideMm);
  // One pass over the finished object covers the optional override along with the required floats.
  if (!platform::json::allNumbersFinite(out)) {
    return platform::Result<nlohmann::ordered_json>::failure(platform::makeError(
        std::string(platform::json::kDomain), static_cast<int>(platform::json::ErrorCode::outOfRange),
        "VistrelVCamState: a value is not finite"));
  }
  return platform::Result<nlohmann::ordered_json>::success(std::move(out));
}

platform::Result<VistrelVCamState> VistrelVCamState::fromJSON(const nlohmann::json& object) {
  using Out = platform::Result<VistrelVCamState>;
  namespace json = platform::json;
  VistrelVCamState state;
  struct BoolField {
    const char* key;
    bool VistrelVCamState::*member;
  };
  struct FloatField {
    const char* key;
    float VistrelVCamState::*member;
  };
  // Member pointers pair each key with its field, so a new required value needs one more table
  // entry here and a matching line in toJSON. The first missing or mistyped key ends the decode.
  for (const BoolField& f :
       {BoolField{"isSimulcamActive", &VistrelVCamState::isSimulcamActive},
        BoolField{"anamorphicScopeEnabled", &VistrelVCamState::anamorphicScopeEnabled}}) {
    auto value = GLOAM_TRY(json::requireBool(object, f.key));
    state.*f.member = value;
  }
  for (const FloatField& f : {FloatField{"devicePitchRad", &VistrelVCamState::devicePitchRad},
                              FloatField{"deviceRollRad", &VistrelVCamState::deviceRollRad},
                              FloatField{"deviceYawRad", &VistrelVCamState::deviceYawRad},
                              FloatField{"headParallaxX", &VistrelVCamState::headParallaxX},
                              FloatField{"headParallaxY", &VistrelVCamState::headParallaxY}}) {
    auto value = GLOAM_TRY(json::requireFloat(object, f.key));
    state.*f.member = value;
  }
  auto lens = object.find("manualLensOverrideMm");
  // An absent key and a null both leave the override empty; a present value of the wrong type is
  // an error.
  if (lens != object.end() && !lens->is_null()) {
    auto value = GLOAM_TRY(json::asFloat(*lens, "manualLensOverrideMm"));
    state.manualLensOverrideMm = value;
  }
  return Out::success(std::move(state));
}
