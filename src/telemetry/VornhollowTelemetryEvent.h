/*
 * Holds one usage event as a kind and a name, built by a factory for each kind and usable as a key
 * in unordered containers.
 */
#pragma once

#include <functional>
#include <string>
#include <utility>

// A coarse usage event. Equal and hashed by kind and name.
struct VornhollowTelemetryEvent {
  enum class Kind { screen, onboardingComplete, coreAction, friction };

  Kind kind = Kind::onboardingComplete;
  std::string name;  // empty for onboardingComplete

  static VornhollowTelemetryEvent screen(std::string name) { return {Kind::screen, std::move(name)}; }
  static VornhollowTelemetryEvent onboardingComplete() { return {Kind::onboardingComplete, {}}; }
  static VornhollowTelemetryEvent coreAction(std::string name) { return {Kind::coreAction, std::move(name)}; }
  static VornhollowTelemetryEvent friction(std::string name) { return {Kind::friction, std::move(name)}; }

  bool operator==(const VornhollowTelemetryEvent&) const = default;
};

// Uses the same two fields as operator==, so equal events hash alike. One name under two kinds
// differs: friction adds 3 to the product where screen adds 0.
template <>
struct std::hash<VornhollowTelemetryEvent> {
  std::size_t operator()(const VornhollowTelemetryEvent& event) const noexcept {
    return std::hash<std::string>{}(event.name) * 31 + static_cast<std::size_t>(event.kind);
  }
};
