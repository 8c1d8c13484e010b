#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::ui {

// A damped spring that moves a value towards a target, stepped by the caller's frame time. The
// response is the period of the undamped spring in seconds; a damping fraction of 1 settles
// without overshoot, smaller values bounce (SwiftUI's spring(response:dampingFraction:)).
class Spring {
 public:
  Spring(double value = 0, double response = 0.35, double dampingFraction = 0.8)
      : value_(value), target_(value), response_(response), damping_(dampingFraction) {}

  void setTarget(double target) { target_ = target; }
  void snap(double value) {
    value_ = target_ = value;
    velocity_ = 0;
  }
  double value() const { return value_; }
  double target() const { return target_; }
  bool isSettled() const { return std::abs(value_ - target_) < 1e-3 && std::abs(velocity_) < 1e-3; }

  // Advances by dt seconds in small fixed steps, so large frame times stay stable.
  void step(double dt) {
    const double omega = 2 * 3.141592653589793 / std::max(response_, 1e-3);
    const double stiffness = omega * omega, friction = 2 * damping_ * omega;
    while (dt > 0) {
      const double h = std::min(dt, 1.0 / 240);
      const double accel = -stiffness * (value_ - target_) - friction * velocity_;
      velocity_ += accel * h;
      value_ += velocity_ * h;
      dt -= h;
    }
    if (isSettled()) snap(target_);
  }

 private:
  double value_, target_, velocity_ = 0, response_, damping_;
};

// A scale-and-opacity transition of a view that appears (progress 0 -> 1) or disappears (1 -> 0):
// scale from `fromScale` and opacity from 0.
struct Transition {
  double fromScale = 0.8;
  double scaleAt(double progress) const {
    return fromScale + (1 - fromScale) * std::clamp(progress, 0.0, 1.0);
  }
  double opacityAt(double progress) const { return std::clamp(progress, 0.0, 1.0); }
};

// State that lives only while a gesture runs and returns to its initial value when it ends
// (SwiftUI's @GestureState).
template <class T>
class GestureState {
 public:
  explicit GestureState(T initial) : initial_(initial), value_(initial) {}
  const T& value() const { return value_; }
  void update(T value) { value_ = std::move(value); }
  void reset() { value_ = initial_; }

 private:
  T initial_;
  T value_;
};

}  // namespace platform::ui
