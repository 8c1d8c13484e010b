#include "studio/thermal/KezCameraConeCrowdCullerV1300.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KezCameraConeCrowdCullerV1300 {

namespace {

constexpr float kAlwaysInViewMeters = 5.5f;
// cos of about 100.4 degrees to each side of the forward direction.
constexpr float kConeCosine = -0.18f;

struct Candidate {
  std::size_t index;
  float sortDistance;  // the distance, with NaN as infinity so the order stays strict
  bool inView;
};

}  // namespace

std::vector<KezCrowdCullDecisionV1300> evaluateCrowd(std::span<const float2> actorPositions,
                                                     const std::vector<bool>& actorHasCloth, float2 cameraPos,
                                                     float2 cameraForward,
                                                     const KezThermalRenderProfileV1300& profile,
                                                     std::int64_t frameIndex) {
  const std::size_t n = actorPositions.size();
  std::vector<KezCrowdCullDecisionV1300> decisions(n);
  if (n == 0) return decisions;

  float2 forward{0.0f, 1.0f};
  const float forwardLength =
      std::sqrt(cameraForward.x * cameraForward.x + cameraForward.y * cameraForward.y);
  if (forwardLength > 0.0001f) forward = {cameraForward.x / forwardLength, cameraForward.y / forwardLength};

  std::vector<Candidate> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float dx = actorPositions[i].x - cameraPos.x;
    const float dy = actorPositions[i].y - cameraPos.y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    decisions[i].distanceMeters = dist;
    bool visible = dist < kAlwaysInViewMeters;
    if (!visible && dist <= profile.actorCullDistanceMeters) {
      const float scale = std::max(dist, 0.001f);
      visible = forward.x * (dx / scale) + forward.y * (dy / scale) > kConeCosine;
    }
    order[i] = {i, std::isnan(dist) ? std::numeric_limits<float>::infinity() : dist, visible};
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Candidate& a, const Candidate& b) { return a.sortDistance < b.sortDistance; });

  std::int64_t visibleCount = 0, clothCount = 0, hairCount = 0;
  for (const Candidate& candidate : order) {
    const std::size_t i = candidate.index;
    if (!candidate.inView || visibleCount >= profile.maxVisibleActors) continue;
    KezCrowdCullDecisionV1300& decision = decisions[i];
    const float dist = decision.distanceMeters;
    decision.isVisible = true;
    ++visibleCount;
    // Unsigned so the sum wraps instead of overflowing; 2^64 is a multiple of 4, so parity and
    // multiples of 4 come out as for the true sum.
    const std::uint64_t phase = static_cast<std::uint64_t>(frameIndex) + i;
    decision.shouldStepAnimationThisFrame = dist < 11.0f   ? true
                                            : dist < 19.0f ? phase % 2 == 0
                                                           : phase % 4 == 0;
    if (!decision.shouldStepAnimationThisFrame) continue;
    if (dist < 16.0f && i < actorHasCloth.size() && actorHasCloth[i] && clothCount < profile.clothSimBudget) {
      decision.allowClothSim = true;
      ++clothCount;
    }
    if (dist < 14.0f && hairCount < profile.hairSimBudget) {
      decision.allowHairSim = true;
      ++hairCount;
    }
  }
  return decisions;
}

}  // namespace KezCameraConeCrowdCullerV1300
