/*
 * Checks sin, cos, atan2 and acos of exact_trig against the standard library's double-precision
 * functions and against hand-picked special inputs. The first test draws random inputs, rounds the
 * double result to float as its reference, and measures the gap with ulps. The second compares
 * exact values, signed zeros, infinities and NaN, where a count of steps between floats says
 * little.
 */
#include "engine/core/ExactTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Distance in units of the last place between two finite floats of the same sign.
std::int64_t ulps(float a, float b) {
  // Makes +0 and -0 equal, although their bit patterns differ.
  if (a == b) return 0;
  std::int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  // With opposite signs the path runs through zero, so both distances from zero are added: bit
  // patterns 1 and 0x80000001 give 1 + 1 = 2.
  if ((ia < 0) != (ib < 0)) return std::abs(ia & 0x7FFFFFFF) + std::abs(ib & 0x7FFFFFFF);
  // Within one sign neighbouring floats have consecutive bit patterns, even across a power of two:
  // 0x3F7FFFFF and 0x3F800000 (1.0f) are 1 apart.
  return std::abs(static_cast<std::int64_t>(ia) - ib);
}

TEST(ExactTrig, AgreesWithTheDoublePrecisionLibraryWithinAUnitInTheLastPlace) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> angle(-40.0f, 40.0f), small(-1e-3f, 1e-3f), unit(-1.0f, 1.0f);
  std::int64_t exactlyRounded = 0, count = 0;
  for (int i = 0; i < 200000; ++i) {
    // A quarter of the x values lie within 1e-3 of zero, and a third of the y values shrink to at
    // most 0.04.
    const float x = i % 4 == 0 ? small(random) : angle(random);
    const float y = angle(random) * (i % 3 == 0 ? 1e-3f : 1.0f);
    const float c = unit(random);
    const float expectedSin = static_cast<float>(std::sin(static_cast<double>(x)));
    const float expectedCos = static_cast<float>(std::cos(static_cast<double>(x)));
    const float expectedAtan2 =
        static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
    const float expectedAcos = static_cast<float>(std::acos(static_cast<double>(c)));
    // Near a multiple of pi the result is tiny and only absolute error makes sense.
    if (std::fabs(expectedSin) > 1e-6f) {
      ASSERT_LE(ulps(exact_trig::sin(x), expectedSin), 1) << x;
    }
    if (std::fabs(expectedCos) > 1e-6f) {
      ASSERT_LE(ulps(exact_trig::cos(x), expectedCos), 1) << x;
    }
    // Runs for every sample, including those the check above leaves out.
    ASSERT_NEAR(exact_trig::sin(x), expectedSin, 1e-7f) << x;
    ASSERT_LE(ulps(exact_trig::atan2(y, x), expectedAtan2), 1) << y << "," << x;
    ASSERT_LE(ulps(exact_trig::acos(c), expectedAcos), 1) << c;
    exactlyRounded += exact_trig::sin(x) == expectedSin;
    exactlyRounded += exact_trig::atan2(y, x) == expectedAtan2;
    count += 2;
  }
  // With 400000 comparisons the bound is 399600, so at most 399 results may miss the rounded
  // reference.
  EXPECT_GT(exactlyRounded, count * 999 / 1000) << "almost always the correctly rounded float";
}

TEST(ExactTrig, EdgeCases) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kPi = 3.14159265f;
  EXPECT_EQ(exact_trig::sin(0.0f), 0.0f);
  EXPECT_EQ(exact_trig::cos(0.0f), 1.0f);
  EXPECT_EQ(exact_trig::sin(kPi / 2), 1.0f);
  // As a float kPi / 2 lies about 4.37e-8 above the true half pi, so the cosine is slightly
  // negative, not zero.
  EXPECT_FLOAT_EQ(exact_trig::cos(kPi / 2), -4.371139e-8f);
  EXPECT_TRUE(std::isnan(exact_trig::sin(kNaN)) && std::isnan(exact_trig::sin(kInf)));
  EXPECT_TRUE(std::isnan(exact_trig::cos(-kInf)));
  EXPECT_TRUE(std::isnan(exact_trig::acos(1.0001f)) && std::isnan(exact_trig::acos(kNaN)));
  EXPECT_EQ(exact_trig::acos(1.0f), 0.0f);
  EXPECT_EQ(exact_trig::acos(-1.0f), kPi);
  struct Atan2Case {
    float y, x, angle;
  };
  // The sign of a zero picks the side of the cut: (0, -0) gives pi, (-0, -1) gives -pi.
  for (const Atan2Case c :
       {Atan2Case{0.0f, 0.0f, 0.0f}, Atan2Case{0.0f, -0.0f, kPi}, Atan2Case{-0.0f, -1.0f, -kPi},
        Atan2Case{1.0f, 0.0f, kPi / 2}, Atan2Case{-1.0f, 0.0f, -kPi / 2}, Atan2Case{kInf, 1.0f, kPi / 2},
        Atan2Case{kInf, kInf, kPi / 4}, Atan2Case{1.0f, -kInf, kPi}}) {
    EXPECT_EQ(exact_trig::atan2(c.y, c.x), c.angle) << c.y << "," << c.x;
  }
  // EXPECT_EQ treats -0 and +0 as equal, so the sign bit is tested directly.
  EXPECT_TRUE(std::signbit(exact_trig::atan2(-0.0f, 1.0f)));
  EXPECT_TRUE(std::isnan(exact_trig::atan2(kNaN, 1.0f)));
}

}  // namespace
