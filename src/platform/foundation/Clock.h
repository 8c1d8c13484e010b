#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

// The three clocks the system reads. Code that needs time takes a `const Clock&` so tests can hand
// it a ManualClock; production code passes systemClock(). All readings are in seconds.
// Implementations are safe to read from any thread.
class Clock {
 public:
  virtual ~Clock() = default;

  // Steady time for intervals and frame timing; never jumps, does not advance while the machine is
  // suspended, and has an arbitrary origin.
  virtual double monotonicSeconds() const = 0;
  // Calendar time: seconds since 1970-01-01 00:00 UTC. May jump when the user or NTP sets the clock.
  virtual double wallSeconds() const = 0;
  // Seconds since boot, counting time spent suspended.
  virtual double bootSeconds() const = 0;

  // Whole seconds since 1970, truncated (0 for a clock set before 1970).
  std::uint64_t wallWholeSeconds() const;
};

// The machine's clocks: CLOCK_MONOTONIC, CLOCK_REALTIME and CLOCK_BOOTTIME.
class SystemClock final : public Clock {
 public:
  double monotonicSeconds() const override;
  double wallSeconds() const override;
  double bootSeconds() const override;
};

// The process-wide system clock (stateless, so sharing it is harmless).
const Clock& systemClock();

// A clock that moves only when told to, for tests. advance() moves all three clocks together, as
// time does while the machine is awake; advanceSuspended() moves only the wall and boot clocks, as
// a suspend does.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double monotonicSec = 0.0, double wallSec = 1'700'000'000.0, double bootSec = 0.0)
      : monotonic_(monotonicSec), wall_(wallSec), boot_(bootSec) {}

  double monotonicSeconds() const override;
  double wallSeconds() const override;
  double bootSeconds() const override;

  void advance(double seconds);
  void advanceSuspended(double seconds);
  void setWallSeconds(double seconds);

 private:
  mutable std::mutex mutex_;
  double monotonic_;
  double wall_;
  double boot_;
};

}  // namespace platform
