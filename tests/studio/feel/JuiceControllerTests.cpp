/*
 * Drives the juice controller and the plain kernel through the same impacts and steps and compares
 * the resulting trauma, hit stop and squash, first the shared clamping rules and then the points
 * where the two differ. An impact writes the starting values, each step then moves them towards
 * rest, and the bool from a step tells whether a hit stop is still running. The controller's
 * fields are observable and read through a dereference, while the kernel's are plain numbers.
 * Popups, shake and change announcements are checked on the controller alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "studio/feel/KezGameFeelJuiceControllerV1030.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The lower bound of one step, about 4.17 ms. The upper bound is the 0.05 s that the last two
// table rows expect.
constexpr double kMinStep = 1.0 / 240.0;

using Controller = KezGameFeelJuiceControllerV1030;
using Kernel = KezJuicePhysicsKernelV1030;

// Pairs the frame time handed to step with the time the state is expected to move by.
struct StepCase {
  double dt;
  double advance;
};
// Zero, negative, NaN and minus infinity all land on the lower bound. 0.02 passes through
// unchanged, and 1.0 and plus infinity are cut to 0.05.
const StepCase kStepCases[] = {
    {0.0, kMinStep}, {-0.5, kMinStep}, {kNaN, kMinStep}, {-kInf, kMinStep}, {kMinStep, kMinStep},
    {0.02, 0.02},    {0.05, 0.05},     {1.0, 0.05},      {kInf, 0.05},
};

// One impact leaves four values that depend linearly on time, so each of them reveals the step
// really taken. The 10 s hit stop is long enough that no case reaches its floor at zero. For dt =
// 1.0 the step is 0.05, which gives age 0.05, height 0.5 - 0.00425 = 0.49575, hit stop 9.95 and
// trauma 0.85 - 0.095 = 0.755.
TEST(JuiceControllerTest, StepClampsDtAndNotANumberAdvancesByTheShortestStep) {
  for (const StepCase& c : kStepCases) {
    Controller juice;
    juice.triggerImpact(1.0, 10.0, "HIT", 0xFFAA00FF, {0.5, 0.5});
    juice.step(c.dt);
    // The size must be asserted, not just expected, because front() on an empty list is undefined.
    ASSERT_EQ(juice.popups->size(), 1u) << c.dt;
    EXPECT_DOUBLE_EQ(juice.popups->front().age, c.advance) << c.dt;
    EXPECT_DOUBLE_EQ(juice.popups->front().normalizedY, 0.5 - 0.085 * c.advance) << c.dt;
    EXPECT_DOUBLE_EQ(*juice.hitStopRemaining, 10.0 - c.advance) << c.dt;
    EXPECT_DOUBLE_EQ(*juice.trauma, 0.85 - 1.9 * c.advance) << c.dt;

    Kernel kernel;
    kernel.triggerImpact(1.0, 10.0);
    kernel.step(c.dt);
    EXPECT_DOUBLE_EQ(kernel.hitStopRemaining, 10.0 - c.advance) << c.dt;
    EXPECT_DOUBLE_EQ(kernel.trauma, 0.85 - 1.9 * c.advance) << c.dt;
  }
}

// NaN must not get into the state, since any sum or product with it stays NaN and no later step
// could recover. The checks after the loop also show that clamped steps still add up to real
// progress.
TEST(JuiceControllerTest, BrokenFrameTimesNeverPoisonTheState) {
  Controller juice;
  Kernel kernel;
  juice.triggerImpact(0.7, 0.3, "CRIT", 0xFF0000FF, {0.2, 0.8});
  kernel.triggerImpact(0.7, 0.3);
  for (int i = 0; i < 240; ++i) {
    // Each round of three steps advances 1/240 + 1/240 + 0.05, about 0.058 s. The 80 rounds make
    // about 4.67 s, well past the popup lifetime of 1.35 s and the 0.3 s hit stop.
    const double dt = i % 3 == 0 ? kNaN : (i % 3 == 1 ? -kInf : kInf);
    juice.step(dt);
    kernel.step(dt);
    for (double value :
         {*juice.trauma, juice.shakeOffset->width, juice.shakeOffset->height, *juice.shakeAngleDeg,
          *juice.hitStopRemaining, *juice.squashScaleX, *juice.squashScaleY, kernel.trauma,
          kernel.hitStopRemaining, kernel.squashScaleX, kernel.squashScaleY}) {
      ASSERT_TRUE(std::isfinite(value)) << "step " << i;
    }
  }
  // Everything settles as it would with ordinary frame times.
  EXPECT_EQ(*juice.trauma, 0.0);
  EXPECT_EQ(*juice.hitStopRemaining, 0.0);
  // A step closes a fraction of the gap to 1, so the scale approaches its rest value gradually and
  // needs a tolerance, while trauma and hit stop are cut off at exactly zero.
  EXPECT_NEAR(*juice.squashScaleX, 1.0, 1e-9);
  EXPECT_TRUE(juice.popups->empty());
  EXPECT_FALSE(juice.step(kNaN));
  EXPECT_FALSE(kernel.step(kNaN));
}

// Exact comparisons work here because easing from 1 towards 1 adds zero, so even 200 steps of
// mixed length leave no rounding residue.
TEST(JuiceControllerTest, FreshControllerStaysAtRest) {
  Controller juice;
  for (double dt : {1.0 / 60.0, 0.0, 1.0, 1.0 / 120.0}) {
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(juice.step(dt));
  }
  EXPECT_EQ(*juice.trauma, 0.0);
  // The extra parentheses are required: the preprocessor does not treat braces as grouping, so the
  // comma inside them would split the macro argument.
  EXPECT_EQ(*juice.shakeOffset, (KezJuiceSizeV1030{0.0, 0.0}));
  EXPECT_EQ(*juice.shakeAngleDeg, 0.0);
  EXPECT_EQ(*juice.squashScaleX, 1.0);
  EXPECT_EQ(*juice.squashScaleY, 1.0);
  EXPECT_TRUE(juice.popups->empty());
  EXPECT_EQ(*juice.totalImpactCount, 0);
  EXPECT_EQ(*juice.lastClipStatus, "");
}

// Intensity is limited to 0.05 to 1, and NaN counts as 1. The results then follow 0.85 * i for
// trauma, 1 + 0.28 * i for the horizontal scale and 1 - 0.24 * i for the vertical one. Intensity 0
// becomes 0.05 and gives 0.0425, 1.014 and 0.988, while 0.5 gives 0.425, 1.14 and 0.88.
TEST(JuiceControllerTest, ImpactIntensityIsClampedAndSetsTraumaAndSquash) {
  struct Case {
    double intensity;
    double trauma;
    double squashX;
    double squashY;
  };
  const Case cases[] = {
      {0.0, 0.0425, 1.014, 0.988}, {5.0, 0.85, 1.28, 0.76},      {1.0, 0.85, 1.28, 0.76},
      {kNaN, 0.85, 1.28, 0.76},    {-3.0, 0.0425, 1.014, 0.988}, {0.5, 0.425, 1.14, 0.88},
  };
  for (const Case& c : cases) {
    Controller juice;
    juice.triggerImpact(c.intensity, 0.0, std::nullopt, 0, {});
    EXPECT_NEAR(*juice.trauma, c.trauma, 1e-12) << c.intensity;
    EXPECT_NEAR(*juice.squashScaleX, c.squashX, 1e-12) << c.intensity;
    EXPECT_NEAR(*juice.squashScaleY, c.squashY, 1e-12) << c.intensity;
    EXPECT_EQ(*juice.totalImpactCount, 1) << c.intensity;
    // No text, no popup.
    EXPECT_TRUE(juice.popups->empty()) << c.intensity;

    Kernel kernel;
    kernel.triggerImpact(c.intensity, 0.0);
    EXPECT_NEAR(kernel.trauma, c.trauma, 1e-12) << c.intensity;
    EXPECT_NEAR(kernel.squashScaleX, c.squashX, 1e-12) << c.intensity;
    EXPECT_NEAR(kernel.squashScaleY, c.squashY, 1e-12) << c.intensity;
    EXPECT_EQ(kernel.totalImpactCount, 1) << c.intensity;
  }
}

// Two full impacts would sum to 1.7, so the cap decides the trauma. Squash takes the latest
// impact's value even when it is weaker: the third one drops it from 1.28 to 1.014.
TEST(JuiceControllerTest, TraumaCapsAtOneAndSquashIsSetNotAdded) {
  Controller juice;
  juice.triggerImpact(1.0, 0.0, std::nullopt, 0, {});
  juice.triggerImpact(1.0, 0.0, std::nullopt, 0, {});
  EXPECT_EQ(*juice.trauma, 1.0);
  EXPECT_DOUBLE_EQ(*juice.squashScaleX, 1.28);
  juice.triggerImpact(0.0, 0.0, std::nullopt, 0, {});
  EXPECT_DOUBLE_EQ(*juice.squashScaleX, 1.014);
  EXPECT_EQ(*juice.totalImpactCount, 3);
}

// A new impact keeps the longer of the running and the requested hit stop. Negative and NaN
// requests lose that choice as well, so 0.2 survives all three attempts and only 0.3 replaces it.
TEST(JuiceControllerTest, ShorterHitStopNeverCutsARunningOneShort) {
  Controller juice;
  Kernel kernel;
  juice.triggerImpact(0.5, 0.2, std::nullopt, 0, {});
  kernel.triggerImpact(0.5, 0.2);
  for (double shorter : {0.05, -1.0, kNaN}) {
    juice.triggerImpact(0.5, shorter, std::nullopt, 0, {});
    kernel.triggerImpact(0.5, shorter);
    EXPECT_EQ(*juice.hitStopRemaining, 0.2) << shorter;
    EXPECT_EQ(kernel.hitStopRemaining, 0.2) << shorter;
  }
  juice.triggerImpact(0.5, 0.3, std::nullopt, 0, {});
  EXPECT_EQ(*juice.hitStopRemaining, 0.3);
}

// Six steps of 1/60 s use up 0.1 s, and the step that finishes the hit stop already returns false,
// so just five return true. Frames 7 and 8 show that it does not restart or run below zero.
TEST(JuiceControllerTest, HitStopOfATenthLastsFiveSixtiethFrames) {
  Controller juice;
  Kernel kernel;
  juice.triggerImpact(1.0, 0.1, std::nullopt, 0, {});
  kernel.triggerImpact(1.0, 0.1);
  for (int frame = 1; frame <= 8; ++frame) {
    const bool running = frame <= 5;
    EXPECT_EQ(juice.step(1.0 / 60.0), running) << frame;
    EXPECT_EQ(kernel.step(1.0 / 60.0), running) << frame;
  }
  EXPECT_GE(*juice.hitStopRemaining, 0.0);
  EXPECT_GE(kernel.hitStopRemaining, 0.0);
}

// Fixes the order inside a step: the clock moves first, the shake is computed from the trauma as
// it stood, and the trauma decays last. With trauma 0.85 the shake strength is 0.7225, so the
// first width is 0.7225 * 18 * sin(1.3), about 12.5. Computing the shake after the decay would
// give a smaller value.
TEST(JuiceControllerTest, ShakeFollowsTheSquaredTraumaBeforeItsDecay) {
  Controller juice;
  juice.triggerImpact(1.0, 0.0, std::nullopt, 0, {});
  juice.step(1.0 / 60.0);
  const double s = 0.85 * 0.85;
  const double t = 1.0 / 60.0;
  EXPECT_DOUBLE_EQ(juice.shakeOffset->width, s * 18.0 * std::sin(78.0 * t));
  EXPECT_DOUBLE_EQ(juice.shakeOffset->height, s * 14.0 * std::cos(93.0 * t));
  EXPECT_DOUBLE_EQ(*juice.shakeAngleDeg, s * 2.6 * std::sin(64.0 * t));
  EXPECT_DOUBLE_EQ(*juice.trauma, 0.85 - 1.9 * t);
  // The fraction of the gap to 1 that one step closes, about 0.233 at 60 steps a second.
  const double k = 14.0 * t;
  EXPECT_DOUBLE_EQ(*juice.squashScaleX, 1.28 + k * (1.0 - 1.28));
  EXPECT_DOUBLE_EQ(*juice.squashScaleY, 0.76 + k * (1.0 - 0.76));

  // The oscillators run on the controller's own clock: a second step reads it at 2/60 s.
  const double s2 = *juice.trauma * *juice.trauma;
  // s2 had to be read before this call, because the step lowers the trauma after using it.
  juice.step(1.0 / 60.0);
  EXPECT_DOUBLE_EQ(juice.shakeOffset->width, s2 * 18.0 * std::sin(78.0 * (t + t)));

  // Full trauma dies out within about 0.53 s, and the shake with it.
  for (int i = 0; i < 40; ++i) juice.step(1.0 / 60.0);
  EXPECT_EQ(*juice.trauma, 0.0);
  EXPECT_EQ(*juice.shakeOffset, (KezJuiceSizeV1030{0.0, 0.0}));
  EXPECT_EQ(*juice.shakeAngleDeg, 0.0);
}

// The two types differ below a small trauma threshold. The controller leaves 0.0005 as it is and
// reports no shake, while the kernel subtracts 1.9 / 60, about 0.032, and stops at zero.
TEST(JuiceControllerTest, TinyTraumaShakesNothingInTheControllerButDecaysInTheKernel) {
  Controller juice;
  juice.trauma = 0.0005;
  juice.step(1.0 / 60.0);
  EXPECT_EQ(*juice.trauma, 0.0005);
  EXPECT_EQ(*juice.shakeOffset, (KezJuiceSizeV1030{0.0, 0.0}));
  EXPECT_EQ(*juice.shakeAngleDeg, 0.0);

  Kernel kernel;
  kernel.trauma = 0.0005;
  kernel.step(1.0 / 60.0);
  EXPECT_EQ(kernel.trauma, 0.0);
}

// The list holds 12 popups, oldest first, so after 13 impacts index 0 holds "hit 2" and index 11
// holds "hit 13". The impact counter still includes the one whose popup was dropped.
TEST(JuiceControllerTest, ThirteenthPopupEvictsTheOldest) {
  Controller juice;
  for (int i = 1; i <= 13; ++i) {
    juice.triggerImpact(0.1, 0.0, "hit " + std::to_string(i), static_cast<std::uint32_t>(i), {0.1 * i, 0.5});
  }
  ASSERT_EQ(juice.popups->size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const KezJuiceFloatingPopupV1030& popup = (*juice.popups)[static_cast<std::size_t>(i)];
    EXPECT_EQ(popup.text, "hit " + std::to_string(i + 2));
    EXPECT_EQ(popup.colorHex, static_cast<std::uint32_t>(i + 2));
    EXPECT_DOUBLE_EQ(popup.normalizedX, 0.1 * (i + 2));
    EXPECT_EQ(popup.lifetime, 1.35);
    EXPECT_EQ(popup.age, 0.0);
  }
  EXPECT_NE((*juice.popups)[0].id, (*juice.popups)[1].id);
  EXPECT_EQ(*juice.totalImpactCount, 13);
}

// Opacity is 1 - age / lifetime with a floor of zero, so it reaches zero at the same age at which
// a step removes the popup.
TEST(JuiceControllerTest, PopupFadesAndIsRemovedInTheStepItsAgeReachesItsLifetime) {
  KezJuiceFloatingPopupV1030 popup("x", 0, 0, 0, 1.35);
  EXPECT_EQ(popup.opacity(), 1.0);
  popup.age = 0.675;
  EXPECT_DOUBLE_EQ(popup.opacity(), 0.5);
  popup.age = 1.35;
  EXPECT_EQ(popup.opacity(), 0.0);
  popup.age = 2.0;
  EXPECT_EQ(popup.opacity(), 0.0);
  // A zero lifetime must not divide by zero. Half opacity at age 0.005 shows that 0.01 is used as
  // the divisor instead.
  KezJuiceFloatingPopupV1030 instant("y", 0, 0, 0, 0.0);
  instant.age = 0.005;
  EXPECT_DOUBLE_EQ(instant.opacity(), 0.5);

  Controller juice;
  juice.triggerImpact(0.1, 0.0, "old", 1, {0.5, 0.5});
  double age = 0.0;
  int steps = 0;
  // Adding up 0.05 the same way as the controller reproduces its rounding, so the loop stops
  // exactly one step before the old popup expires, whichever way the sum rounds. The young popup
  // joins after step 10 and is still well inside its lifetime at the end.
  while (age + 0.05 < 1.35) {
    juice.step(0.05);
    age += 0.05;
    ++steps;
    if (steps == 10) juice.triggerImpact(0.1, 0.0, "young", 2, {0.5, 0.5});
  }
  ASSERT_EQ(juice.popups->size(), 2u);
  EXPECT_DOUBLE_EQ(juice.popups->front().age, age);
  juice.step(0.05);
  ASSERT_EQ(juice.popups->size(), 1u);
  EXPECT_EQ(juice.popups->front().text, "young");
}

// A step at rest writes five observable values even though none of them changes, and each write
// announces itself. Trauma is not written at zero, so its own counter stays at 0 until the impact.
TEST(JuiceControllerTest, EveryStepAnnouncesAChangeEvenAtRest) {
  Controller juice;
  int announcements = 0;
  int popupWrites = 0;
  int squashWrites = 0;
  int traumaWrites = 0;
  platform::CancellableSet subscriptions;
  subscriptions.push_back(juice.objectWillChange.sink([&] { ++announcements; }));
  subscriptions.push_back(juice.popups.onWillChange([&](const auto&) { ++popupWrites; }));
  subscriptions.push_back(juice.squashScaleX.onWillChange([&](const auto&) { ++squashWrites; }));
  subscriptions.push_back(juice.trauma.onWillChange([&](const auto&) { ++traumaWrites; }));
  juice.step(1.0 / 60.0);
  // Shake offset, shake angle, both squash scales and the popup list.
  EXPECT_EQ(announcements, 5);
  EXPECT_EQ(popupWrites, 1);
  EXPECT_EQ(squashWrites, 1);
  EXPECT_EQ(traumaWrites, 0);

  // The announcement comes before the value changes.
  double seenBefore = -1.0;
  // The guard keeps the value seen at the first announcement. Trauma is not negative, so -1 can
  // safely mean that nothing was seen yet.
  subscriptions.push_back(juice.objectWillChange.sink([&] {
    if (seenBefore < 0) seenBefore = *juice.trauma;
  }));
  juice.triggerImpact(1.0, 0.0, std::nullopt, 0, {});
  EXPECT_EQ(seenBefore, 0.0);
  EXPECT_EQ(*juice.trauma, 0.85);
  EXPECT_EQ(traumaWrites, 1);
}

}  // namespace
