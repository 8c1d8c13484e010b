/*
 * Checks how a cargo body falls, hits a floor, cracks, loses value and follows hands. A step takes
 * a time length, a gravity, the hand positions and a floor height, changes the body in place and
 * returns that step's impact measure. The tests set public fields to reach a chosen state, step
 * the body and compare its fields. Where a threshold must sit at a known distance from an impact,
 * the impact is first measured on a copy, and the real body then takes the identical step.
 */
#include "simcore/SimCargoBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Starts at rest, 2.5 above a floor at 0, with mass 320, value 145000 and threshold 2.4. The
// numbers expected by the drop test depend on these values.
SimCargoBody exporterCrate() { return SimCargoBody("Crate", {0, 2.5, 0}, 320, 145000, 2.4); }

// Steps a copy of the body with a threshold no impact reaches and returns the measure of
// its contact in that step.
double impactOfNextStep(SimCargoBody body, double dt, double gravity) {
  // The body came in by value, so neither this threshold nor the step reaches the caller's body.
  body.impactThresholdG = std::numeric_limits<double>::infinity();
  return body.step(dt, gravity, {}, 0);
}

// The first contact measures 4.975, which is 2.575 over the threshold, so the crack costs 2.575 *
// 0.11 + 0.14 = 0.42325 and leaves an integrity of about 0.57675. Its square times 145000 rounds
// to the value 48233.
TEST(SimCargoBody, DropOfTheExporterCrateCracksOnceAndSettles) {
  SimCargoBody body = exporterCrate();
  std::vector<double> measures;
  for (int i = 0; i < 80; ++i) {
    const double integrityBefore = body.integrity;
    const double measure = body.step(1.0 / 60.0, 9.81, {}, 0);
    measures.push_back(measure);
    EXPECT_LE(body.integrity, integrityBefore) << "step " << i + 1;
  }

  for (int i = 0; i < 43; ++i) EXPECT_EQ(measures[i], 0.0) << "step " << i + 1 << " is in free fall";
  EXPECT_NEAR(measures[43], 4.975, 0.0005) << "the 44th step is the first contact";
  // From the 65th step on the resting body touches the floor in every step, settling to about 0.098.
  for (int i = 64; i < 80; ++i) EXPECT_GT(measures[i], 0.0) << "resting contact at step " << i + 1;
  for (int i = 69; i < 80; ++i)
    EXPECT_NEAR(measures[i], 0.098, 0.0005) << "resting contact at step " << i + 1;
  // Staying below the threshold of 2.4 is what keeps the crack count at 1.
  for (int i = 44; i < 80; ++i) EXPECT_LT(measures[i], 2.4) << "later contacts are gentler, step " << i + 1;

  EXPECT_EQ(body.crackCount, 1);
  EXPECT_NEAR(body.integrity, 0.5768, 0.00005);
  EXPECT_EQ(body.currentValueUSD, 48233.0);
  EXPECT_EQ(body.currentValueUSD, std::round(body.integrity * body.integrity * 145000));
  EXPECT_EQ(body.initialValueUSD, 145000.0);
  EXPECT_EQ(body.position.y, 0.0);
}

// A step shorter than 1/240 runs as 1/240 and one longer than 0.05 runs as 0.05, so 0.2 must give
// the same body as 0.05. The floor at -10 is out of reach within one step, so motion alone shows
// which length was used.
TEST(SimCargoBody, StepLengthIsClampedBetweenMinimumAndMaximum) {
  struct Case {
    double dt;
    double stepped;
  };
  const Case cases[] = {
      {0.001, 1.0 / 240.0}, {0.0, 1.0 / 240.0}, {-1.0, 1.0 / 240.0}, {1.0 / 240.0, 1.0 / 240.0},
      {0.01, 0.01},         {0.05, 0.05},       {0.2, 0.05},         {1e9, 0.05},
  };
  for (const Case& c : cases) {
    SimCargoBody a = exporterCrate();
    SimCargoBody b = exporterCrate();
    a.velocity = {1, -2, 0.5};
    b.velocity = a.velocity;
    a.step(c.dt, 9.81, {}, -10);
    b.step(c.stepped, 9.81, {}, -10);
    EXPECT_EQ(a, b) << "dt " << c.dt;
  }

  // NaN passes through the clamp and spreads to the position. Comparing two bodies would not work
  // here, because a NaN field makes them unequal.
  SimCargoBody nanStep = exporterCrate();
  nanStep.step(kNaN, 9.81, {}, -10);
  EXPECT_TRUE(std::isnan(nanStep.position.y)) << "a NaN dt stays NaN";
}

// Only the mass is corrected: a mass below 1, or NaN, becomes 1. A negative value or threshold is
// kept as given.
TEST(SimCargoBody, ConstructorRaisesMassToOneAndStoresTheRest) {
  struct Case {
    double mass;
    double stored;
  };
  const Case cases[] = {{0.5, 1}, {kNaN, 1}, {-3, 1}, {1, 1}, {320, 320}};
  for (const Case& c : cases) {
    const SimCargoBody body("x", {1, 2, 3}, c.mass, -50, -1);
    EXPECT_EQ(body.massKg, c.stored) << "mass " << c.mass;
    EXPECT_EQ(body.initialValueUSD, -50.0);
    EXPECT_EQ(body.currentValueUSD, -50.0);
    EXPECT_EQ(body.impactThresholdG, -1.0);
    EXPECT_EQ(body.integrity, 1.0);
    EXPECT_EQ(body.crackCount, 0);
    EXPECT_EQ(body.velocity, SimVec3::zero);
    EXPECT_EQ(body.position, (SimVec3{1, 2, 3}));
  }
}

// The threshold is inclusive. The same fall is repeated with the threshold exactly at the measured
// impact, then at the next larger double, where the body no longer cracks. With nothing in excess
// of the threshold the loss is just 0.14.
TEST(SimCargoBody, AnImpactAtTheThresholdCracksAndJustBelowOnlyBounces) {
  SimCargoBody falling = exporterCrate();
  falling.position.y = 0.01;
  // Moving down at 6 from a height of 0.01, the body covers about 0.1 in 1/60 and so reaches the
  // floor in this step.
  falling.velocity.y = -6;
  const double dt = 1.0 / 60.0;
  const double g = impactOfNextStep(falling, dt, 9.81);
  ASSERT_GT(g, 0.0);

  SimCargoBody atThreshold = falling;
  atThreshold.impactThresholdG = g;
  EXPECT_EQ(atThreshold.step(dt, 9.81, {}, 0), g);
  EXPECT_EQ(atThreshold.crackCount, 1);
  EXPECT_EQ(atThreshold.integrity, 1 - 0.14);
  EXPECT_GT(atThreshold.velocity.y, 0.0) << "the body bounces upward";

  SimCargoBody aboveThreshold = falling;
  aboveThreshold.impactThresholdG = std::nextafter(g, 100.0);
  EXPECT_EQ(aboveThreshold.step(dt, 9.81, {}, 0), g);
  EXPECT_EQ(aboveThreshold.crackCount, 0);
  EXPECT_EQ(aboveThreshold.integrity, 1.0);
  EXPECT_EQ(aboveThreshold.currentValueUSD, 145000.0);
  EXPECT_GT(aboveThreshold.velocity.y, 0.0);
  EXPECT_EQ(aboveThreshold.position.y, 0.0);
}

// A crack costs 0.11 per unit over the threshold plus 0.14, but at most 0.68. With 1000 over,
// integrity falls from 1 to 0.32, and 0.32 squared times 1000 is 102.4, which rounds to 102.
TEST(SimCargoBody, CrackLossAndValueFollowIntegrity) {
  struct Case {
    double integrityBefore;
    double initialValue;
    double thresholdBelowImpact;  // how far the threshold sits below the impact measure
    double integrityAfter;
    double valueAfter;
  };
  const Case cases[] = {
      {0.64, 1000, 0, 0.64 - 0.14, 250},         // the minimum loss, value by integrity squared
      {0.1, 1000, 0, 0, 0},                      // integrity never goes below 0
      {1, 1000, 1000, 1 - 0.68, 102},            // the loss is capped at 0.68
      {1, -1000, 0, 0.86, 0},                    // the value never goes below 0
      {1, 1000, 2, 1 - (2 * 0.11 + 0.14), 410},  // 0.64 integrity, 0.4096 of the value
  };
  for (const Case& c : cases) {
    SimCargoBody body("v", {0, 0.01, 0}, 10, c.initialValue, 0);
    body.velocity.y = -6;
    body.integrity = c.integrityBefore;
    const double g = impactOfNextStep(body, 1.0 / 60.0, 9.81);
    // Subtracting from the measured impact can round, so the excess is not exact and integrity is
    // compared with a small tolerance.
    body.impactThresholdG = g - c.thresholdBelowImpact;
    body.step(1.0 / 60.0, 9.81, {}, 0);
    EXPECT_NEAR(body.integrity, c.integrityAfter, 1e-9) << "integrity " << c.integrityBefore;
    EXPECT_EQ(body.currentValueUSD, c.valueAfter) << "integrity " << c.integrityBefore;
    EXPECT_EQ(body.crackCount, 1);
  }
}

// With mass 10 and h 0.01, one hand at distance 1 adds 1450 / 10 * 0.01 = 1.45 to the velocity,
// and the carried drag factor 1 - 0.01 * 1.85 leaves 1.423175. Zero gravity and a floor at -1 keep
// falling and contact out of the results.
TEST(SimCargoBody, HandsPullTowardTheirCentroidAndDampPerHand) {
  const double h = 0.01;
  const SimVec3 hand{1, 0, 0};

  // From rest, the spring force scales with the number of hands at one point.
  SimCargoBody oneHand("c", SimVec3::zero, 10, 1, 100);
  SimCargoBody twoHands = oneHand;
  const SimVec3 one[] = {hand};
  const SimVec3 two[] = {hand, hand};
  oneHand.step(h, 0, one, -1);
  twoHands.step(h, 0, two, -1);
  EXPECT_EQ(oneHand.velocity.x, (1450 * 1.0 / 10 * h) * (1 - h * 1.85));
  EXPECT_EQ(twoHands.velocity.x, 2 * oneHand.velocity.x);

  // At the hands' point, only the damper acts, again per hand, with the carried drag.
  SimCargoBody damped("c", hand, 10, 1, 100);
  damped.velocity = {2, 0, 0};
  SimCargoBody dampedTwice = damped;
  damped.step(h, 0, one, -1);
  dampedTwice.step(h, 0, two, -1);
  EXPECT_EQ(damped.velocity.x, (2 + (-92 * 2.0) * (1.0 / 10) * h) * (1 - h * 1.85));
  EXPECT_EQ(dampedTwice.velocity.x, (2 + (-184 * 2.0) * (1.0 / 10) * h) * (1 - h * 1.85));

  // Hands at different points pull toward their mean position.
  SimCargoBody centred("c", {0, 0, 0}, 10, 1, 100);
  // The mean of these points is (0, 0, 2), so the pulls along x cancel and only z remains.
  const SimVec3 apart[] = {{-2, 0, 0}, {2, 0, 4}};
  centred.step(h, 0, apart, -1);
  EXPECT_EQ(centred.velocity.x, 0.0);
  EXPECT_GT(centred.velocity.z, 0.0);

  // Without hands the free-fall drag applies.
  SimCargoBody free("c", SimVec3::zero, 10, 1, 100);
  free.velocity = {2, 0, 0};
  free.step(h, 0, {}, -1);
  EXPECT_EQ(free.velocity.x, 2 * (1 - h * 0.16));
}

// Being below the floor counts as contact even while rising, but the measure is then 0. That still
// cracks a body whose threshold is 0 or negative, because 0 reaches it.
TEST(SimCargoBody, ABodyBelowTheFloorMovingUpIsLiftedWithoutImpact) {
  struct Case {
    double threshold;
    std::int64_t cracks;
  };
  const Case cases[] = {{2.4, 0}, {0.0, 1}, {-1.0, 1}};
  for (const Case& c : cases) {
    SimCargoBody body("u", {0, -5, 0}, 10, 100, c.threshold);
    body.velocity.y = 3;
    EXPECT_EQ(body.step(0.01, 9.81, {}, 0), 0.0) << "threshold " << c.threshold;
    EXPECT_EQ(body.position.y, 0.0);
    EXPECT_EQ(body.crackCount, c.cracks) << "threshold " << c.threshold;
    EXPECT_GT(body.velocity.y, 0.0);
  }
}

TEST(SimCargoBody, ADecodedMassOfZeroGivesNonFiniteVelocity) {
  SimCargoBody body("d", SimVec3::zero, 10, 1, 100);
  // The constructor would raise 0 to 1, so the field is set afterwards. The hand's pull divided by
  // this mass is no longer finite.
  body.massKg = 0;
  const SimVec3 hand[] = {{1, 0, 0}};
  body.step(0.05, 9.81, hand, -100);
  EXPECT_FALSE(std::isfinite(body.velocity.x));
}

TEST(SimCargoBody, CrackCountStopsAtItsLargestValue) {
  SimCargoBody body("m", {0, 0.01, 0}, 10, 100, 0);
  body.velocity.y = -6;
  // The zero threshold makes this step crack the body. Adding 1 to the largest int64 would be
  // signed overflow, so the count has to stay where it is.
  body.crackCount = std::numeric_limits<std::int64_t>::max();
  body.step(0.01, 9.81, {}, 0);
  EXPECT_EQ(body.crackCount, std::numeric_limits<std::int64_t>::max());
}

// Labels match when they are canonically equivalent: U+00E9 equals e followed by U+0301. Numbers
// compare as doubles do, so a body holding a NaN differs even from itself.
TEST(SimCargoBody, EqualityComparesEveryFieldAndLabelsAsText) {
  const SimCargoBody base = exporterCrate();
  EXPECT_EQ(base, exporterCrate());

  SimCargoBody composed = base;
  SimCargoBody decomposed = base;
  composed.label = "Caf\u00e9";
  decomposed.label = "Cafe\u0301";
  EXPECT_EQ(composed, decomposed);

  SimCargoBody nan = base;
  nan.velocity.z = kNaN;
  EXPECT_NE(nan, nan);

  SimCargoBody cracked = base;
  cracked.crackCount = 2;
  EXPECT_NE(cracked, base);
  SimCargoBody cheaper = base;
  cheaper.currentValueUSD = 1;
  EXPECT_NE(cheaper, base);
}

TEST(SimVec3, ArithmeticAndLength) {
  const SimVec3 a{1, 2, 3};
  const SimVec3 b{-4, 0.5, 2};
  EXPECT_EQ(a + b, (SimVec3{-3, 2.5, 5}));
  EXPECT_EQ(a - b, (SimVec3{5, 1.5, 1}));
  EXPECT_EQ(a * 2.0, (SimVec3{2, 4, 6}));
  // The length is sqrt(9 + 16 + 144) = 13, a whole number, so it can be compared exactly.
  EXPECT_EQ((SimVec3{3, 4, 12}).length(), 13.0);
  EXPECT_EQ(SimVec3::zero, (SimVec3{0, 0, 0}));
  EXPECT_NE((SimVec3{kNaN, 0, 0}), (SimVec3{kNaN, 0, 0}));
}

}  // namespace
