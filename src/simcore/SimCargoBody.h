#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "simcore/SimJson.h"
#include "simcore/SimVec3.h"

// A valuable object that is carried by hands or falls freely, hits the floor, cracks and
// loses value. The operations keep mass at least 1, integrity in [0, 1] and never rising,
// and the value after the first crack a whole, non-negative number; direct field writes and
// decoding are not checked.
struct SimCargoBody {
  std::string label;
  SimVec3 position;  // metres
  SimVec3 velocity;  // metres per second
  double massKg;
  double initialValueUSD;
  double currentValueUSD;
  double integrity;  // 1 intact, 0 destroyed
  std::int64_t crackCount;
  double impactThresholdG;  // impact measure from which an impact cracks the body

  // Starts at rest and intact; a mass below 1 (or NaN) becomes 1.
  SimCargoBody(std::string label, SimVec3 position, double massKg, double valueUSD, double impactThresholdG);

  // Advances one time step (clamped to 1/240..0.05 s) under gravity and, when hands are given,
  // a spring toward their centroid. Returns the impact measure of a floor contact in this step,
  // 0 without contact.
  double step(double dt, double gravityMPS2, std::span<const SimVec3> carryHands, double floorY);

  // Every field; labels compare as canonically equivalent text.
  friend bool operator==(const SimCargoBody& a, const SimCargoBody& b);
};

template <>
struct SimJsonCoding<SimCargoBody> {
  static SimJsonValue encode(const SimCargoBody& body);
  static SimCargoBody decode(const SimJsonValue& value, const std::string& path);
};
