#pragma once

#include <cstdint>

#include "platform/haptics/HapticEngine.h"

namespace platform::haptics {

// Motor levels of a game controller's rumble: a low-frequency (heavy) and a high-frequency (light)
// motor, each 0-65535, held for durationMs.
struct ControllerRumble {
  std::uint16_t lowFrequency = 0;
  std::uint16_t highFrequency = 0;
  std::uint32_t durationMs = 0;

  friend bool operator==(const ControllerRumble&, const ControllerRumble&) = default;
};

// The rumble that stands for an event. Sharpness moves the weight from the heavy motor (0) to the
// light one (1); the motor carrying the weight runs at the full intensity, so a crisp and a round
// pulse of the same intensity feel equally strong. Intensity and sharpness are clamped to 0-1
// (not-a-number as 0); the duration is rounded to whole milliseconds, at least 1, at most 10 s.
ControllerRumble rumbleFor(const HapticEvent& event);

// SDL's rumble replaces the one running. So that a second pulse does not cut the first short, a
// pulse that starts while another still runs plays both motors at the stronger level of the two
// until the later of the two ends. `remainingMs` is what is left of the running rumble.
ControllerRumble overlay(const ControllerRumble& running, std::uint32_t remainingMs,
                         const ControllerRumble& next);

}  // namespace platform::haptics
