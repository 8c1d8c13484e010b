#pragma once

// The engine's camera vocabulary: the virtual-camera settings the user's camera actions change,
// the pose the renderer draws from, the damped step that moves a pose towards a desired one, and
// the right-handed look-at view matrix.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"
#include "platform/foundation/SimdMath.h"

struct VistrelVCamState {
  bool isSimulcamActive = false;
  float devicePitchRad = 0.0f;
  float deviceRollRad = 0.0f;
  float deviceYawRad = 0.0f;
  float headParallaxX = 0.0f;
  float headParallaxY = 0.0f;
  bool anamorphicScopeEnabled = false;
  // When present, replaces the focal length the world asks for (millimetres).
  std::optional<float> manualLensOverrideMm;

  friend bool operator==(const VistrelVCamState&, const VistrelVCamState&) = default;

  // The eight keys in field order; "manualLensOverrideMm" only when present. Fails when a value
  // is not finite.
  platform::Result<nlohmann::ordered_json> toJSON() const;
  // Requires the seven other keys, reads "manualLensOverrideMm" when present and not null, and
  // ignores unknown keys.
  static platform::Result<VistrelVCamState> fromJSON(const nlohmann::json& object);
};

struct VistrelCameraPose {
  std::string shotLabel;
  float3 eye;
  float3 target;
  float3 up{0.0f, 1.0f, 0.0f};
  // Millimetres on a 24 mm-high sensor.
  float focalLengthMm = 32.0f;
  float fStop = 2.4f;
  // Metres (world units).
  float focusDistanceM = 10.0f;
  float rollDeg = 0.0f;

  friend bool operator==(const VistrelCameraPose&, const VistrelCameraPose&) = default;

  // One damped step from `current` towards the desired pose, adding the simulcam or head-parallax
  // offsets of `vcam` and a handheld sway of `handheldAmt` world units at clock `elapsedSeconds`.
  // Pure. A zero dt leaves eye, target and lens values where they are; dt of 1/6 s or more lands
  // on the targets.
  static VistrelCameraPose smoothStepCamera(const VistrelCameraPose& current, float3 desiredEye,
                                            float3 desiredTarget, float desiredFocalMm, float desiredFStop,
                                            float desiredRollDeg, std::string_view shotLabel,
                                            const VistrelVCamState& vcam, float elapsedSeconds,
                                            float handheldAmt, float dt);
};

// Shot label while the simulcam drives the camera.
inline constexpr std::string_view kVistrelSimulcamShotLabel = "Live 6-DoF Simulcam";

// Right-handed view matrix that looks from `eye` at `target` down its -z axis. Rows s, u, f with
// f = normalise(eye - target), s = normalise(up x f), u = f x s. When eye and target coincide the
// view looks along world -Z; when `up` has no component across the viewing direction, world +Y
// stands in for it, and for a camera looking straight up or down world -Z does, so screen-up
// points to -Z.
float4x4 lookAtRH(float3 eye, float3 target, float3 up);
