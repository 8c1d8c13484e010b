// Camera presets and the realms' palettes.

#include <algorithm>
#include <cmath>

#include "game/GloamholdCatalogs.h"
#include "game/GloamholdWorld.h"

namespace {

constexpr std::int64_t kPresetCount = 3;
constexpr int kConvergeSteps = 60;
constexpr float kConvergeStepSec = 0.1f;
constexpr float kHandheldAmount = 0.04f;

}  // namespace

// Chooses a goal pose and hands it to the smoothing step together with the current pose, so a
// preset change moves the camera on from where it is. The unit preset falls through to the orbit
// view when no unit is active.
void GloamholdWorld::updateCamera(float dt) {
  float3 eye;
  float3 target;
  float focalMm = 0.0f;
  float fStop = 0.0f;
  const char* label = nullptr;
  const std::int64_t preset = cameraPresetIndex_ % kPresetCount;
  const GloamholdUnit* unit = activeUnit();

  // The midpoint below reads the first two dice, hence the size test.
  if (phase_ == CombatPhase::rollingAttackDice && dice_.size() >= 2) {
    // The dice cam wins over every preset while the dice are in the air.
    target = (dice_[0].position + dice_[1].position) * 0.5f;
    eye = target + float3{0.0f, 5.5f, 7.2f};
    focalMm = 50.0f;
    fStop = 1.8f;
    label = "50mm Combat Dice Macro";
  } else if (preset == 2) {
    eye = {-1.625f, 8.6f, 4.925f};
    target = {4.875f, 1.4f, -4.875f};
    focalMm = 42.0f;
    fStop = 2.0f;
    label = "42mm Cinder Wyrm Sanctum";
  } else if (preset == 1 && unit != nullptr) {
    // The y of this pair is the world's z, so it goes into the third component below.
    const float2 p = worldXZ(unit->coord);
    eye = {p.x - 5.2f, 7.8f, p.y + 8.8f};
    target = {p.x, 1.2f, p.y};
    focalMm = 45.0f;
    fStop = 2.0f;
    label = "45mm Miniature Hero Cam";
  } else {
    const float y = orbitYaw_;
    const float p = orbitPitch_;
    const float d = orbitDistance_;
    // Converts yaw, pitch and distance into a position. Only the height has a floor: distance 10
    // at pitch 0.5 gives about 4.8, which is raised to 6.
    eye = {d * std::cos(p) * std::sin(y), std::max(d * std::sin(p), 6.0f), d * std::cos(p) * std::cos(y)};
    target = {0.0f, 0.75f, 0.0f};
    focalMm = 30.0f;
    fStop = 2.6f;
    label = "30mm Tactical Keep Crane";
  }

  // Roll scales with trauma, so it is zero without any and at most 4.5 degrees either way at
  // trauma 1.
  const float rollDeg = std::sin(24.0f * elapsedSeconds_) * cameraTrauma_ * 4.5f;
  activeCamera_ = VistrelCameraPose::smoothStepCamera(activeCamera_, eye, target, focalMm, fStop, rollDeg,
                                                      label, vcam_, elapsedSeconds_, kHandheldAmount, dt);
}

void GloamholdWorld::cycleCameraPreset() { cameraPresetIndex_ = (cameraPresetIndex_ + 1) % kPresetCount; }

// Runs 60 steps of 0.1, six seconds of smoothing in one call, while elapsedSeconds_ stands still.
void GloamholdWorld::convergeCameraImmediately() {
  for (int i = 0; i < kConvergeSteps; ++i) updateCamera(kConvergeStepSec);
}

VistrelEnvironmentPalette GloamholdWorld::activeEnvironment() const {
  const auto& palettes = GloamholdCatalogs::realmPalettes();
  const auto count = static_cast<std::int64_t>(palettes.size());
  // The remainder keeps the sign of the index, so a negative realm falls back to the first.
  const std::int64_t realm = activeRealmIndex_ % count;
  return palettes[static_cast<std::size_t>(realm < 0 ? 0 : realm)];
}
