#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform::haptics {

enum class HapticEventKind {
  transient,   // a tap
  continuous,  // a buzz held for the event's duration
};

// One haptic event played at once: the only pattern the system plays.
struct HapticEvent {
  HapticEventKind kind = HapticEventKind::transient;
  float intensity = 1.0f;  // 0-1
  float sharpness = 0.5f;  // 0 (round, low) to 1 (crisp, high)
  double durationSec = 0.1;
};

// The seam to a device that plays haptic events. One backend per system library (SDL2 game
// controller rumble here).
class HapticDevice {
 public:
  virtual ~HapticDevice() = default;
  // Plays the event now, on top of whatever is still playing; false when nothing played it (no
  // controller present, or it has no rumble).
  virtual bool play(const HapticEvent& event) = 0;
};

// The haptics engine: plays events on its device and counts them. Without a device (a machine
// without haptics) it only counts. Main thread only; the counters may be read from any thread.
class HapticEngine {
 public:
  explicit HapticEngine(std::unique_ptr<HapticDevice> device);
  HapticEngine(const HapticEngine&) = delete;
  HapticEngine& operator=(const HapticEngine&) = delete;

  bool hasDevice() const { return device_ != nullptr; }

  // Plays one event; true when the device played it. Always counted.
  bool play(const HapticEvent& event);

  // Events asked for, whether or not anything played them.
  std::uint64_t playedPulseCount() const { return played_.load(); }
  // Events a device actually played.
  std::uint64_t deliveredPulseCount() const { return delivered_.load(); }

 private:
  std::unique_ptr<HapticDevice> device_;
  std::atomic<std::uint64_t> played_{0};
  std::atomic<std::uint64_t> delivered_{0};
};

// Rumble on the first SDL2 game controller present (looked for again whenever none is open, so a
// controller plugged in later is found); nullptr when SDL's game-controller support cannot start.
std::unique_ptr<HapticDevice> makeControllerRumbleDevice();

// The process's haptics engine over controller rumble, made on first use and never destroyed.
std::shared_ptr<HapticEngine> systemHapticEngine();

}  // namespace platform::haptics
