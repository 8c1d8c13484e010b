#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/View.h"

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

  // Advances by dt seconds along the spring's exact motion, so the curve is the same whatever the
  // frame times are.
  void step(double dt) {
    if (!(dt > 0)) return;
    const double omega = 2 * 3.141592653589793 / std::max(response_, 1e-3);
    const double zeta = std::max(damping_, 0.0);
    const double y = value_ - target_, v = velocity_;
    double ny = 0, nv = 0;
    if (std::abs(zeta - 1) < 1e-6) {
      const double b = v + omega * y, e = std::exp(-omega * dt);
      ny = (y + b * dt) * e;
      nv = (b - omega * (y + b * dt)) * e;
    } else if (zeta < 1) {
      const double decay = zeta * omega, omegaD = omega * std::sqrt(1 - zeta * zeta);
      const double e = std::exp(-decay * dt), c = std::cos(omegaD * dt), sn = std::sin(omegaD * dt);
      ny = e * (y * c + (v + decay * y) / omegaD * sn);
      nv = e * (v * c - (omega * omega * y + decay * v) / omegaD * sn);
    } else {
      const double root = std::sqrt(zeta * zeta - 1);
      const double r1 = -omega * (zeta - root), r2 = -omega * (zeta + root);
      const double c1 = (v - r2 * y) / (r1 - r2), c2 = y - c1;
      const double e1 = std::exp(r1 * dt), e2 = std::exp(r2 * dt);
      ny = c1 * e1 + c2 * e2;
      nv = c1 * r1 * e1 + c2 * r2 * e2;
    }
    value_ = target_ + ny;
    velocity_ = nv;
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

// A view's insertion and removal: its transition's progress (0 gone, 1 present) is carried by a
// spring that the owner steps with its frame time. The view is drawn while it is present and,
// after its removal, until the progress has run back to 0. Main thread.
class AnimatedPresence {
 public:
  AnimatedPresence(Transition transition, Spring spring, UnitPoint anchor = UnitPoint::center())
      : transition_(transition), spring_(spring), anchor_(anchor) {}

  // Present (inserted) or not (removed); the transition runs from where it is now.
  void setPresent(bool present) { spring_.setTarget(present ? 1 : 0); }
  // Present at once, without a transition (a view that is there from the start).
  void snapPresent(bool present) { spring_.snap(present ? 1 : 0); }
  bool isPresent() const { return spring_.target() > 0; }
  void step(double dt) { spring_.step(dt); }
  bool isAnimating() const { return !spring_.isSettled(); }
  double progress() const { return spring_.value(); }
  bool isDrawn() const { return isPresent() || spring_.value() > 0; }

  // The content as drawn at the current progress: scaled about the anchor and faded.
  View apply(View content) const {
    return content.scaleEffect(transition_.scaleAt(progress()), anchor_)
        .opacity(transition_.opacityAt(progress()));
  }

 private:
  Transition transition_;
  Spring spring_;
  UnitPoint anchor_;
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
