#include "studio/thermal/KezCameraConeCrowdCullerV1300.h"

#include <algorithm>
#include <cmath>

namespace KezCameraConeCrowdCullerV1300 {

namespace {

constexpr float kAlwaysInViewMeters = 5.5f;
// cos of about 100.4 degrees to each side of the forward direction.
constexpr float kConeCosine = -0.18f;

struct Candidate {
  std::size_t index;
  float distance;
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

  // Only actors in view compete for the visible budget; everything else keeps all four false.
  std::vector<Candidate> inView;
  inView.reserve(n);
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
    // A distance that is not a number fails both tests, so every candidate's distance is ordered.
    if (visible) inView.push_back({i, dist});
  }
  // The nearest first, equal distances in input order: the same order a stable sort by distance
  // gives, but only the budget's worth of nearest actors needs sorting.
  const std::size_t budget = static_cast<std::size_t>(
      std::clamp<std::int64_t>(profile.maxVisibleActors, 0, static_cast<std::int64_t>(inView.size())));
  std::partial_sort(inView.begin(), inView.begin() + static_cast<std::ptrdiff_t>(budget), inView.end(),
                    [](const Candidate& a, const Candidate& b) {
                      return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
                    });

  std::int64_t clothCount = 0, hairCount = 0;
  for (std::size_t rank = 0; rank < budget; ++rank) {
    const std::size_t i = inView[rank].index;
    KezCrowdCullDecisionV1300& decision = decisions[i];
    const float dist = decision.distanceMeters;
    decision.isVisible = true;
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
