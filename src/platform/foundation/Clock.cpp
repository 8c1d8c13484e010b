/*
 * Reads time either from the operating system or from three stored values that are guarded by a
 * mutex and moved by hand. The whole-second conversion sits on top of wallSeconds(), so it works
 * the same for both.
 */
#include "platform/foundation/Clock.h"

#include <ctime>

namespace platform {
namespace {

double readClock(clockid_t id) {
  timespec now{};
  ::clock_gettime(id, &now);
  // Near present-day wall times a double resolves about a quarter of a microsecond, so finer
  // digits are lost.
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

std::uint64_t Clock::wallWholeSeconds() const {
  const double seconds = wallSeconds();
  // Written as a negation so that NaN also gives 0.
  if (!(seconds > 0.0)) return 0;
  // The constant is 2^64, the first double too large for the result type; converting it would be
  // undefined behaviour.
  if (seconds >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(seconds);
}

double SystemClock::monotonicSeconds() const { return readClock(CLOCK_MONOTONIC); }
double SystemClock::wallSeconds() const { return readClock(CLOCK_REALTIME); }
double SystemClock::bootSeconds() const { return readClock(CLOCK_BOOTTIME); }

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

double ManualClock::monotonicSeconds() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

double ManualClock::wallSeconds() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

double ManualClock::bootSeconds() const {
  std::lock_guard lock(mutex_);
  return boot_;
}

void ManualClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  monotonic_ += seconds;
  wall_ += seconds;
  boot_ += seconds;
}

void ManualClock::advanceSuspended(double seconds) {
  std::lock_guard lock(mutex_);
  wall_ += seconds;
  boot_ += seconds;
}

void ManualClock::setWallSeconds(double seconds) {
  std::lock_guard lock(mutex_);
  wall_ = seconds;
}

}  // namespace platform
