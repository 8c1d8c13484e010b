/*
 * Turns impacts into decaying motion values. An impact raises trauma, may extend the hit-stop and
 * sets the squash; each step then counts down, decays and eases those values, and the controller
 * also derives a shake from the trauma and ages the popups. The kernel and the controller share
 * the clamp, impact, countdown and recovery helpers, so a change to one of those alters both.
 * Their state is separate: the kernel writes plain fields, the controller published ones.
 */
#include "studio/feel/KezGameFeelJuiceControllerV1030.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinStepSec = 1.0 / 240.0;
constexpr double kMaxStepSec = 0.05;
constexpr double kTraumaDecayPerSec = 1.9;
constexpr double kPopupLifetimeSec = 1.35;
constexpr std::size_t kMaxPopups = 12;

// Intensities below 1 are floored at 0.05; everything else, not-a-number included, is full.
double clampIntensity(double intensity) { return intensity < 1.0 ? std::max(intensity, 0.05) : 1.0; }

// Zero, negative and not-a-number steps all advance by the shortest step, so a broken frame time
// cannot poison the state.
double clampStep(double dt) {
  if (!(dt > kMinStepSec)) return kMinStepSec;
  return std::min(dt, kMaxStepSec);
}

// The fraction of the gap to rest that one step closes. After clampStep the largest is 14 * 0.05 =
// 0.7, so a scale nears 1 without overshooting.
double squashRecovery(double dt) { return std::min(14.0 * dt, 1.0); }

struct ImpactResult {
  double trauma;
  double hitStopRemaining;
  double squashScaleX;
  double squashScaleY;
};

// The impact rule shared by the controller and the kernel.
ImpactResult impact(double trauma, double hitStopRemaining, double intensity, double hitStopSeconds) {
  // Trauma adds up to a ceiling of 1, while the squash is set outright. At full intensity an
  // impact from rest gives trauma 0.85 and scales 1.28 by 0.76; a second one at once gives trauma
  // 1 and the same scales.
  const double i = clampIntensity(intensity);
  // A shorter hit-stop never cuts a running one short (and a not-a-number one changes nothing).
  return ImpactResult{std::min(trauma + 0.85 * i, 1.0), std::max(hitStopRemaining, hitStopSeconds),
                      1.0 + 0.28 * i, 1.0 - 0.24 * i};
}

// Stops exactly at 0: 0.03 left minus a 0.05 step gives 0, not -0.02. Values that are not positive
// pass through unchanged.
double countDown(double remaining, double dt) {
  return remaining > 0 ? std::max(remaining - dt, 0.0) : remaining;
}

}  // namespace

KezJuiceFloatingPopupV1030::KezJuiceFloatingPopupV1030(std::string text, std::uint32_t colorHex,
                                                       double normalizedX, double normalizedY,
                                                       double lifetime)
    : id(platform::Uuid::random()),
      text(std::move(text)),
      colorHex(colorHex),
      normalizedX(normalizedX),
      normalizedY(normalizedY),
      lifetime(lifetime) {}

double KezJuiceFloatingPopupV1030::opacity() const {
  // The 0.01 floor keeps a zero or negative lifetime from dividing by zero. A popup of 1.35 s is
  // at 0.5 after 0.675 s.
  return std::max(1.0 - age / std::max(lifetime, 0.01), 0.0);
}

void KezJuicePhysicsKernelV1030::triggerImpact(double intensity, double hitStopSeconds) {
  const ImpactResult result = impact(trauma, hitStopRemaining, intensity, hitStopSeconds);
  trauma = result.trauma;
  hitStopRemaining = result.hitStopRemaining;
  squashScaleX = result.squashScaleX;
  squashScaleY = result.squashScaleY;
  totalImpactCount += 1;
}

bool KezJuicePhysicsKernelV1030::step(double dt) {
  dt = clampStep(dt);
  hitStopRemaining = countDown(hitStopRemaining, dt);
  trauma = std::max(trauma - kTraumaDecayPerSec * dt, 0.0);
  const double k = squashRecovery(dt);
  // Each scale moves a share of its distance to 1: from 1.28, a 0.05 s step gives 1.28 - 0.7 *
  // 0.28 = 1.084.
  squashScaleX += k * (1.0 - squashScaleX);
  squashScaleY += k * (1.0 - squashScaleY);
  return hitStopRemaining > 0.0001;
}

KezGameFeelJuiceControllerV1030::KezGameFeelJuiceControllerV1030() = default;

void KezGameFeelJuiceControllerV1030::triggerImpact(double intensity, double hitStopSeconds,
                                                    std::optional<std::string> popupText,
                                                    std::uint32_t popupHex,
                                                    KezJuicePointV1030 normalizedPos) {
  const ImpactResult result = impact(*trauma, *hitStopRemaining, intensity, hitStopSeconds);
  trauma = result.trauma;
  hitStopRemaining = result.hitStopRemaining;
  squashScaleX = result.squashScaleX;
  squashScaleY = result.squashScaleY;
  totalImpactCount = *totalImpactCount + 1;
  // The impact above counts in full without a popup. An empty string is still a text and adds one.
  if (!popupText) return;
  popups.modify([&](std::vector<KezJuiceFloatingPopupV1030>& list) {
    list.emplace_back(std::move(*popupText), popupHex, normalizedPos.x, normalizedPos.y, kPopupLifetimeSec);
    // New popups go to the back, so erasing from the front drops the oldest: a 13th entry removes
    // the first.
    if (list.size() > kMaxPopups) list.erase(list.begin(), list.end() - kMaxPopups);
  });
}

bool KezGameFeelJuiceControllerV1030::step(double dt) {
  dt = clampStep(dt);
  elapsed_ += dt;
  // Without the test, an idle controller would write, and so announce, an unchanged value on every
  // step.
  if (*hitStopRemaining > 0) hitStopRemaining = countDown(*hitStopRemaining, dt);

  if (*trauma > 0.001) {
    // The shake uses the trauma before this step's decay.
    const double s = *trauma * *trauma;
    // Squaring makes weak trauma fade faster than strong: at 0.5 the factor is 0.25, so the offset
    // stays within 4.5 by 3.5 instead of 18 by 14.
    shakeOffset =
        KezJuiceSizeV1030{s * 18.0 * std::sin(78.0 * elapsed_), s * 14.0 * std::cos(93.0 * elapsed_)};
    shakeAngleDeg = s * 2.6 * std::sin(64.0 * elapsed_);
    trauma = std::max(*trauma - kTraumaDecayPerSec * dt, 0.0);
  } else {
    shakeOffset = KezJuiceSizeV1030{};
    shakeAngleDeg = 0.0;
  }

  const double k = squashRecovery(dt);
  squashScaleX = *squashScaleX + k * (1.0 - *squashScaleX);
  squashScaleY = *squashScaleY + k * (1.0 - *squashScaleY);

  // One pass ages and drifts every popup and drops the expired ones, keeping the order of the rest.
  popups.modify([dt](std::vector<KezJuiceFloatingPopupV1030>& list) {
    // Marks where the next survivor goes; it never runs ahead of the read position, so entries can
    // be moved down in place.
    auto kept = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it) {
      it->age += dt;
      it->normalizedY -= 0.085 * dt;
      if (it->age >= it->lifetime) continue;
      // Skipped while nothing has been dropped yet, since that would move an element onto itself.
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
    list.erase(kept, list.end());
  });

  return *hitStopRemaining > 0.0001;
}
