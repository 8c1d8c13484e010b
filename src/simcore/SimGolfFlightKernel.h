#pragma once

#include <string>

#include "simcore/SimJson.h"
#include "simcore/SimVec3.h"

struct SimGolfShotResult {
  double carryYards = 0;     // horizontal distance from the tee to the final position
  double apexYards = 0;      // greatest height reached, tee height included
  double flightSeconds = 0;  // simulated time
  SimVec3 landingPoint;      // final position in metres: x across, y up, z down the range

  friend bool operator==(const SimGolfShotResult&, const SimGolfShotResult&) = default;
};

template <>
struct SimJsonCoding<SimGolfShotResult> {
  static SimJsonValue encode(const SimGolfShotResult& result);
  static SimGolfShotResult decode(const SimJsonValue& value, const std::string& path);
};

// Flies a golf ball from a tee with drag, spin-dependent lift and wind in fixed steps.
namespace SimGolfFlightKernel {

inline constexpr double kBallRadiusM = 0.021335;
inline constexpr double kBallMassKg = 0.04593;
inline constexpr double kBallAreaM2 = 0.0014299971341046563;  // pi * radius^2
inline constexpr double kTimeStepSec = 0.01;
inline constexpr double kFlightTimeLimitSec = 28;
inline constexpr double kTeeHeightM = 0.05;
inline constexpr double kSpinDecayPerStep = 0.9992;
inline constexpr double kYardsPerMetre = 1.09361;

// Launch speed in m/s, launch angle in degrees above the horizon, backspin in rpm, downward
// gravity in m/s^2, air density in kg/m^3 and wind velocity in m/s (SimVec3::zero for none).
// The ball leaves along +z and flies until it is below the tee plane and falling, or for 28 s.
SimGolfShotResult simulateDrive(double ballSpeedMPS, double launchDeg, double spinRPM, double gravityMPS2,
                                double airDensityKgM3, SimVec3 windMPS);

}  // namespace SimGolfFlightKernel
