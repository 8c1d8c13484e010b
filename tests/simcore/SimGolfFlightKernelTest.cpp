/*
 * Checks a golf drive simulated in steps of 0.01 seconds until the ball is back at the tee plane
 * or time runs out. The tests pass launch speed, angle, spin, gravity, air density and wind, then
 * look at flight time, carry, apex and landing point. Flight times are compared exactly, with the
 * expected value built by the same repeated addition. The result's JSON form is tested as well.
 */
#include "simcore/SimGolfFlightKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The flight time after n steps, summed the way the kernel sums it.
double flightTimeAfter(int steps) {
  // Multiplying steps by 0.01 would round differently: 2800 additions give 28.000000000001577
  // rather than 28, and the exact comparisons would fail.
  double t = 0;
  for (int i = 0; i < steps; ++i) t = t + 0.01;
  return t;
}

TEST(SimGolfFlightKernel, DrivesLandWhereTheirAerodynamicsTakeThem) {
  // A step count, carry, apex or landing x of -1 is not checked for that drive.
  struct Case {
    std::string name;
    double speed, launchDeg, spinRPM, gravity, airDensity;
    SimVec3 wind;
    int steps;
    double carryYards, carryTolerance;
    double apexYards, apexTolerance;
    double landingX, landingXTolerance;
  };
  // The ball starts 0.05 above the tee plane, so the one dropped without speed has its apex at
  // 0.05 * 1.09361 = 0.0546805 yards.
  const Case cases[] = {
      {"lunar drive", 76, 13.5, 2400, 1.62, 0.02, SimVec3::zero, 2206, 1688.7, 0.05, 105.79, 0.005, 0, 0},
      {"earth drive", 70, 12, 2700, 9.81, 1.225, SimVec3::zero, 368, 184.76, 0.005, 13.51, 0.005, 0, 0},
      {"headwind", 70, 12, 2700, 9.81, 1.225, {0, 0, -5}, -1, 175.44, 0.005, -1, 0, 0, 0},
      {"crosswind", 70, 12, 2700, 9.81, 1.225, {3, 0, 0}, -1, -1, 0, -1, 0, 3.64, 0.005},
      {"no air", 70, 12, 2700, 9.81, 0, SimVec3::zero, 297, 222.39, 0.005, -1, 0, 0, 0},
      {"dropped from the tee", 0, 12, 5000, 9.81, 1.225, SimVec3::zero, 10, 0, 0, 0.0546805, 1e-12, 0, 0},
  };
  for (const Case& c : cases) {
    const SimGolfShotResult r =
        SimGolfFlightKernel::simulateDrive(c.speed, c.launchDeg, c.spinRPM, c.gravity, c.airDensity, c.wind);
    if (c.steps >= 0) {
      EXPECT_EQ(r.flightSeconds, flightTimeAfter(c.steps)) << c.name;
    }
    if (c.carryYards >= 0) {
      EXPECT_NEAR(r.carryYards, c.carryYards, c.carryTolerance) << c.name;
    }
    if (c.apexYards >= 0) {
      EXPECT_NEAR(r.apexYards, c.apexYards, c.apexTolerance) << c.name;
    }
    EXPECT_NEAR(r.landingPoint.x, c.landingX, c.landingXTolerance) << c.name;
    EXPECT_LE(r.landingPoint.y, 0.0) << c.name << " ends at or below the tee plane";
  }
}

TEST(SimGolfFlightKernel, FlightEndsAfterTheTimeLimit) {
  // Without gravity an upward drive never comes down.
  const SimGolfShotResult r = SimGolfFlightKernel::simulateDrive(70, 45, 2700, 0, 1.225, SimVec3::zero);
  EXPECT_EQ(r.flightSeconds, flightTimeAfter(2800));
  EXPECT_EQ(r.flightSeconds, 28.000000000001577);
  EXPECT_GT(r.landingPoint.y, 0.0);
}

TEST(SimGolfFlightKernel, CarryAndApexAreTheFinalPositionAndPeakInYards) {
  const SimGolfShotResult r = SimGolfFlightKernel::simulateDrive(70, 12, 2700, 9.81, 1.225, {3, 0, 0});
  const SimVec3 p = r.landingPoint;
  // Carry is the horizontal distance, so the crosswind is there to make x count too. The
  // expression has to round as the kernel does for this exact comparison.
  EXPECT_EQ(r.carryYards, std::sqrt(p.x * p.x + p.z * p.z) * 1.09361);
  EXPECT_GT(r.apexYards, 0.05 * 1.09361);
}

TEST(SimGolfFlightKernel, NonFiniteInputsPropagateWithoutHanging) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const SimGolfShotResult r = SimGolfFlightKernel::simulateDrive(70, 12, 2700, nan, 1.225, SimVec3::zero);
  EXPECT_TRUE(std::isnan(r.landingPoint.y));
  // Once the height is NaN, comparisons with it are false, and the flight ends after a single
  // step.
  EXPECT_EQ(r.flightSeconds, flightTimeAfter(1));
}

TEST(SimGolfShotResult, JsonRoundTripsExactly) {
  const SimGolfShotResult r = SimGolfFlightKernel::simulateDrive(76, 13.5, 2400, 1.62, 0.02, SimVec3::zero);
  const std::string json = encodeSimJson(r);
  // Finding the text at position 0 means the JSON starts with it, as apexYards is first in byte
  // order.
  EXPECT_EQ(json.rfind("{\"apexYards\":", 0), 0u) << json;
  EXPECT_NE(json.find(",\"carryYards\":"), std::string::npos);
  // Only the leading digits are matched, because the summed time carries a rounding tail.
  EXPECT_NE(json.find(",\"flightSeconds\":22.06"), std::string::npos) << json;
  EXPECT_NE(json.find(",\"landingPoint\":{\"x\":0,\"y\":"), std::string::npos) << json;
  EXPECT_EQ(decodeSimJson<SimGolfShotResult>(json), r);
  EXPECT_THROW(decodeSimJson<SimGolfShotResult>(R"({"apexYards":1,"carryYards":2,"flightSeconds":3})"),
               SimJsonError);
}

}  // namespace
