/*
 * Checks the vector, quaternion and matrix helpers, above all their handling of NaN, infinity and
 * zero length. Exact comparisons are used where the result must be a given bound, fallback or
 * power of two, and tolerances where rounding enters. Random inputs test identities between
 * functions, such as a rotation matrix against the quaternion it came from or a matrix times its
 * inverse, so no expected numbers have to be listed.
 */
#include "platform/foundation/SimdMath.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = std::numbers::pi_v<float>;

void expectNear(float3 actual, float3 expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(SimdMath, ClampsLandOnTheirFallbackForNaN) {
  struct Case {
    float value, lo, hi, fallback, expected;
  };
  // Only NaN takes the fallback, which need not be a bound, as 0.7 shows. Infinities are ordered
  // like other numbers and land on the nearer bound.
  const Case cases[] = {
      {0.5f, 0.0f, 1.0f, 0.0f, 0.5f},    {-1.0f, 0.0f, 1.0f, 0.3f, 0.0f}, {2.0f, 0.0f, 1.0f, 0.3f, 1.0f},
      {kNaN, 0.04f, 1.0f, 0.04f, 0.04f}, {kNaN, 0.0f, 1.0f, 0.7f, 0.7f},  {kInf, 0.0f, 1.0f, 0.0f, 1.0f},
      {-kInf, 0.0f, 1.0f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(clampOr(c.value, c.lo, c.hi, c.fallback), c.expected) << c.value;

  EXPECT_EQ(atLeast(10.0f, 14.0f), 14.0f);
  EXPECT_EQ(atLeast(24.0f, 14.0f), 24.0f);
  // There is no fallback argument here, so NaN lands on the lower bound itself.
  EXPECT_EQ(atLeast(kNaN, 14.0f), 14.0f);
  EXPECT_EQ(atMostOr(0.3f, 1.0f, 0.0f), 0.3f);
  EXPECT_EQ(atMostOr(7.0f, 1.0f, 0.0f), 1.0f);
  EXPECT_EQ(atMostOr(kNaN, 1.0f, 0.0f), 0.0f);
}

TEST(SimdMath, NormalizeOrFallsBackOnZeroAndNonFinite) {
  // The length of (3, 0, 4) is 5, which gives 0.6 and 0.8.
  expectNear(normalizeOr({3, 0, 4}, {0, 1, 0}), {0.6f, 0, 0.8f}, 1e-7f);
  EXPECT_EQ(normalizeOr({0, 0, 0}, {0, 1, 0}), (float3{0, 1, 0}));
  EXPECT_EQ(normalizeOr({kNaN, 0, 0}, {0, 1, 0}), (float3{0, 1, 0}));
  EXPECT_EQ(normalizeOr({kInf, 0, 0}, {0, 1, 0}), (float3{0, 1, 0}));
  EXPECT_EQ(normalizeOrIdentity(quatf{0, 0, 0, 0}), quatf::identity());
  // Only the length is corrected. The sign stays, although w = -1 and w = 1 stand for the same
  // rotation.
  EXPECT_EQ(normalizeOrIdentity(quatf{0, 0, 0, -3}), (quatf{0, 0, 0, -1}));
}

TEST(SimdMath, QuaternionRotatesAsQVQInverse) {
  // +90 degrees about +Y takes +X to -Z (right-handed).
  expectNear(act(quatFromAngleAxis(kPi / 2, {0, 1, 0}), {1, 0, 0}), {0, 0, -1}, 1e-6f);
  // The product applies the right-hand factor first.
  const quatf aboutX = quatFromAngleAxis(kPi / 2, {1, 0, 0});
  const quatf aboutY = quatFromAngleAxis(kPi / 2, {0, 1, 0});
  // aboutX takes +Y to +Z and aboutY then takes +Z to +X. In the other order +Y would end at +Z,
  // so the next check tells the two orders apart.
  expectNear(act(aboutY * aboutX, {0, 1, 0}), act(aboutY, act(aboutX, {0, 1, 0})), 1e-6f);
  expectNear(act(aboutY * aboutX, {0, 1, 0}), {1, 0, 0}, 1e-6f);
  // Scaling the quaternion does not change the rotation.
  expectNear(act(aboutY * 3.0f, {1, 0, 0}), {0, 0, -1}, 1e-5f);

  // The fixed seed makes the engine produce the same sequence on each run.
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 100; ++i) {
    const quatf q = normalizeOrIdentity({u(rng), u(rng), u(rng), u(rng)});
    const float3 v{u(rng), u(rng), u(rng)};
    // With w = 0 the vector is a direction, so only the rotation part of the matrix acts on it.
    expectNear((rotationMatrix(q) * float4(v, 0.0f)).xyz(), act(q, v), 1e-5f);
    // For a unit quaternion the conjugate is the inverse, so the second rotation must bring v
    // back.
    expectNear(act(conjugate(q), act(q, v)), v, 1e-5f);
  }
}

TEST(SimdMath, InverseOfRandomAffineAndProjectiveMatrices) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  for (int i = 0; i < 100; ++i) {
    float4x4 m;
    for (int c = 0; c < 4; ++c) m[c] = float4(u(rng), u(rng), u(rng), u(rng));
    m[0].x += 5.0f;  // keep it well conditioned
    m[1].y += 5.0f;
    m[2].z += 5.0f;
    m[3].w += 5.0f;
    // The inverse is judged by its product with m, which must be the identity within 1e-5 in each
    // element.
    const float4x4 product = inverse(m) * m;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-5f);
  }
  EXPECT_EQ(inverse(float4x4::identity()), float4x4::identity());
  const float4x4 d = inverse(float4x4::diagonal({2, 4, 0.5f, 1}));
  // The diagonal entries are powers of two, whose reciprocals are exact in float, so no tolerance
  // is needed.
  EXPECT_EQ(d, float4x4::diagonal({0.5f, 0.25f, 2, 1}));
}

TEST(SimdMath, MatricesAreColumnMajor) {
  float4x4 m = float4x4::identity();
  m[3] = float4(7, 8, 9, 1);  // translation lives in column 3
  // at takes row, then column, while the index operator picks a column: at(0, 3) is m[3].x.
  EXPECT_EQ(m.at(0, 3), 7.0f);
  EXPECT_EQ((m * float4(1, 1, 1, 1)), float4(8, 9, 10, 1));
  EXPECT_EQ(transpose(m)[0], float4(1, 0, 0, 7));
}

}  // namespace
