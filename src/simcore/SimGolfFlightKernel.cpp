/*
 * Flies a golf ball from the tee in fixed time steps until it is down or the time limit is
 * reached. Each step derives drag and lift from the air-relative speed and the spin, adds gravity,
 * updates velocity before position and lets the spin decay. The launch lies in the y-z plane, with
 * y up, so only wind moves the ball along x.
 */
#include "simcore/SimGolfFlightKernel.h"

#include <cmath>
#include <numbers>

namespace SimGolfFlightKernel {

namespace {

constexpr double kMinRelativeSpeed = 0.001;
constexpr double kMaxSpinRatioForDrag = 0.5;
constexpr double kDragPerSpinRatio = 0.14;
constexpr double kBaseDrag = 0.215;
constexpr double kLiftPerSpinRatio = 0.58;
constexpr double kMaxLift = 0.32;

}  // namespace

SimGolfShotResult simulateDrive(double ballSpeedMPS, double launchDeg, double spinRPM, double gravityMPS2,
                                double airDensityKgM3, SimVec3 windMPS) {
  const double angle = (launchDeg * std::numbers::pi) / 180;
  SimVec3 position{0, kTeeHeightM, 0};
  SimVec3 velocity{0, ballSpeedMPS * std::sin(angle), ballSpeedMPS * std::cos(angle)};
  // Converts revolutions per minute to radians per second: 3000 becomes about 314.
  double spin = ((spinRPM + spinRPM) * std::numbers::pi) / 60;
  double apex = kTeeHeightM;
  double t = 0;

  // A ball at or below ground level keeps flying while it still rises.
  while (position.y > 0 || velocity.y > 0) {
    const SimVec3 relative = velocity - windMPS;
    const double relativeLength = relative.length();
    // The floor keeps the divisions by speed finite when the ball moves with the wind.
    const double speed = kMinRelativeSpeed >= relativeLength ? kMinRelativeSpeed : relativeLength;
    const double spinRatio = (spin * kBallRadiusM) / speed;
    // The cap on the spin ratio limits the drag coefficient to 0.215 + 0.07 = 0.285.
    const double cd =
        (kMaxSpinRatioForDrag < spinRatio ? kMaxSpinRatioForDrag : spinRatio) * kDragPerSpinRatio + kBaseDrag;
    const double liftRatio = spinRatio * kLiftPerSpinRatio;
    const double cl = kMaxLift < liftRatio ? kMaxLift : liftRatio;
    const double q = speed * (0.5 * airDensityKgM3 * speed) * kBallAreaM2;

    // Drag opposes the air-relative velocity; lift acts straight up whatever the direction of flight.
    SimVec3 acceleration = relative * (-(q * cd) / (speed * kBallMassKg));
    acceleration.y = acceleration.y + (q * cl) / kBallMassKg;
    acceleration.y = acceleration.y - gravityMPS2;

    velocity = velocity + acceleration * kTimeStepSec;
    position = position + velocity * kTimeStepSec;
    apex = position.y >= apex ? position.y : apex;
    spin = spin * kSpinDecayPerStep;
    t = t + kTimeStepSec;
    // Ends flights that would not come down, such as those without gravity; the reported landing
    // point is then in the air.
    if (!(t < kFlightTimeLimitSec)) break;
  }

  // Carry includes sideways drift. The end point is not interpolated back to ground level, so it
  // can lie slightly below 0.
  return SimGolfShotResult{
      std::sqrt(position.x * position.x + position.z * position.z) * kYardsPerMetre,
      apex * kYardsPerMetre,
      t,
      position,
  };
}

}  // namespace SimGolfFlightKernel

SimJsonValue SimJsonCoding<SimGolfShotResult>::encode(const SimGolfShotResult& result) {
  return SimJsonObjectBuilder()
      .add("carryYards", result.carryYards)
      .add("apexYards", result.apexYards)
      .add("flightSeconds", result.flightSeconds)
      .add("landingPoint", result.landingPoint)
      .build();
}

SimGolfShotResult SimJsonCoding<SimGolfShotResult>::decode(const SimJsonValue& value,
                                                           const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  return SimGolfShotResult{reader.read<double>("carryYards"), reader.read<double>("apexYards"),
                           reader.read<double>("flightSeconds"), reader.read<SimVec3>("landingPoint")};
}
