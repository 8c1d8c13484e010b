/*
 * Stateless arithmetic that turns a haptic event into two motor levels and a duration, and merges
 * that with a rumble still running, whose remaining time the caller tracks.
 */
#include "platform/haptics/ControllerRumble.h"

#include <algorithm>
#include <cmath>

namespace platform::haptics {

namespace {

constexpr double kMaxDurationMs = 10'000.0;

// NaN fails the comparison and so becomes 0.
float unit(float value) { return value >= 0.0f ? std::min(value, 1.0f) : 0.0f; }

std::uint16_t motorLevel(float level) {
  return static_cast<std::uint16_t>(std::lround(static_cast<double>(unit(level)) * 65535.0));
}

}  // namespace

ControllerRumble rumbleFor(const HapticEvent& event) {
  const float intensity = unit(event.intensity);
  const float sharpness = unit(event.sharpness);
  ControllerRumble rumble;
  // Sharpness 0.25 gives factors 1.0 and 0.5; at 0.5 both motors run at full intensity.
  rumble.lowFrequency = motorLevel(intensity * std::min(1.0f, 2.0f * (1.0f - sharpness)));
  rumble.highFrequency = motorLevel(intensity * std::min(1.0f, 2.0f * sharpness));
  const double ms = event.durationSec * 1000.0;
  // Capping before rounding keeps huge durations in range; zero, negative or NaN ones give 1.
  rumble.durationMs = ms >= 1.0 ? static_cast<std::uint32_t>(std::lround(std::min(ms, kMaxDurationMs))) : 1u;
  return rumble;
}

ControllerRumble overlay(const ControllerRumble& running, std::uint32_t remainingMs,
                         const ControllerRumble& next) {
  if (remainingMs == 0) return next;
  return ControllerRumble{std::max(running.lowFrequency, next.lowFrequency),
                          std::max(running.highFrequency, next.highFrequency),
                          std::max(remainingMs, next.durationMs)};
}

}  // namespace platform::haptics
