#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/SimdMath.h"
#include "studio/thermal/KezThermalBudgetControllerV1300.h"

// One actor's decision for one frame.
struct KezCrowdCullDecisionV1300 {
  bool isVisible = false;
  bool shouldStepAnimationThisFrame = false;
  bool allowClothSim = false;
  bool allowHairSim = false;
  float distanceMeters = 0;

  bool operator==(const KezCrowdCullDecisionV1300&) const = default;
};

// Decides per actor, for one frame, whether it is drawn, animated and simulated within a profile's
// budgets, nearest actors first. Pure; any thread; one working list and one result per call.
namespace KezCameraConeCrowdCullerV1300 {

// Positions and the camera on the ground plane in metres. `actorHasCloth` may be shorter than the
// positions (no cloth beyond its end). A forward vector of length 0.0001 or less (or not a number)
// counts as (0, 1); an actor whose distance is not a number is never in view.
std::vector<KezCrowdCullDecisionV1300> evaluateCrowd(std::span<const float2> actorPositions,
                                                     const std::vector<bool>& actorHasCloth, float2 cameraPos,
                                                     float2 cameraForward,
                                                     const KezThermalRenderProfileV1300& profile,
                                                     std::int64_t frameIndex);

}  // namespace KezCameraConeCrowdCullerV1300
