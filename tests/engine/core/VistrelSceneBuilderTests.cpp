#include "engine/core/VistrelSceneBuilder.h"

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Compares lane by lane, so that a failure shows which component is off.
void expectNear(float4 actual, float4 expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
  EXPECT_NEAR(actual.w, expected.w, tolerance);
}

void expectNear(float3 actual, float3 expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(VistrelSceneBuilder, SeventeenthLightIsDropped) {
  VistrelSceneBuilder builder;
  // Each light gets its own x, so a replaced or reordered entry would show up in the comparison
  // below.
  for (int i = 0; i < 16; ++i) {
    builder.addPointLight({static_cast<float>(i), 2.0f, 0.0f}, 11.5f, {1.0f, 0.64f, 0.24f}, 2.0f);
  }
  ASSERT_EQ(builder.pointLights.size(), 16u);
  // This is a copy, not a reference; otherwise the later comparison would check the list against
  // itself.
  const std::vector<VistrelPointLightGPU> before = builder.pointLights;
  // Extra lights are ignored without an error and do not push out an older or weaker one, though
  // their power of 9 exceeds the 2 of those already stored.
  builder.addPointLight({99.0f, 99.0f, 99.0f}, 1.0f, {1.0f, 1.0f, 1.0f}, 9.0f);
  builder.addPointLight({98.0f, 99.0f, 99.0f}, 1.0f, {1.0f, 1.0f, 1.0f}, 9.0f);
  ASSERT_EQ(builder.pointLights.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(builder.pointLights[i].posAndRadius, before[i].posAndRadius);
    EXPECT_EQ(builder.pointLights[i].colorAndPower, before[i].colorAndPower);
  }
  EXPECT_EQ(builder.pointLights[3].posAndRadius, float4(3.0f, 2.0f, 0.0f, 11.5f));
  EXPECT_EQ(builder.pointLights[3].colorAndPower, float4(1.0f, 0.64f, 0.24f, 2.0f));
}

TEST(VistrelSceneBuilder, PushFillsLanesAndKeepsOrderPerStem) {
  VistrelSceneBuilder builder;
  const float4x4 m = VistrelSceneBuilder::trs({1.0f, 2.0f, 3.0f}, 0.0f, {1.0f, 1.0f, 1.0f});
  // The values differ within each vector, so two swapped lanes would be noticed. Tint and the next
  // argument fill the first vector, the following four fill animParams, and the last four fill
  // materialSliceAndScale.
  builder.push("Prop_B", m, {0.1f, 0.2f, 0.3f}, -1.0f, 3.0f, 1.2f, 0.42f, 0.35f, 1.0f, 1.2f, 0.9f, 0.15f);
  builder.push("Prop_A", m, {1, 1, 1}, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0);
  builder.push("Prop_B", m, {1, 1, 1}, 0.5f, 12.0f, 57.0f, 0, 0, 0, 0, 0, 0);
  builder.push("Missing_In_Vault", m, {1, 1, 1}, -1.0f, 0, 0, 0, 0, 0, 0, 0, 0);

  std::vector<std::string> stems;
  // Iteration goes by stem name and not by first use: Prop_B was pushed first but comes last.
  // Within one stem the push order is kept, which the checks on b[0] and b[1] rely on.
  for (const auto& [stem, batch] : builder.batchesByStem) stems.push_back(stem);
  EXPECT_EQ(stems, (std::vector<std::string>{"Missing_In_Vault", "Prop_A", "Prop_B"}));

  const auto& b = builder.batchesByStem.at("Prop_B");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].modelMatrix, m);
  EXPECT_EQ(b[0].tintAndRough, float4(0.1f, 0.2f, 0.3f, -1.0f));
  EXPECT_EQ(b[0].animParams, float4(3.0f, 1.2f, 0.42f, 0.35f));
  EXPECT_EQ(b[0].materialSliceAndScale, float4(1.0f, 1.2f, 0.9f, 0.15f));
  EXPECT_EQ(b[1].tintAndRough.w, 0.5f);
  EXPECT_EQ(b[1].animParams.x, 12.0f);
  EXPECT_EQ(b[1].animParams.y, 57.0f);
  EXPECT_TRUE(builder.pointLights.empty());
}

struct TrsCase {
  const char* name;
  float3 pos;
  float yaw;
  float3 scale;
  // Expected first three columns of the matrix; the fourth follows from pos.
  float4 c0, c1, c2;
};

void PrintTo(const TrsCase& c, std::ostream* os) { *os << c.name; }

class Trs : public ::testing::TestWithParam<TrsCase> {};

TEST_P(Trs, Columns) {
  const TrsCase& c = GetParam();
  const float4x4 m = VistrelSceneBuilder::trs(c.pos, c.yaw, c.scale);
  expectNear(m[0], c.c0, 1e-6f);
  expectNear(m[1], c.c1, 1e-6f);
  expectNear(m[2], c.c2, 1e-6f);
  // The translation is passed through without arithmetic, so it is compared exactly. The other
  // columns need a tolerance because, for example, the cosine of a float pi / 2 is a tiny number
  // and not zero.
  EXPECT_EQ(m[3], float4(c.pos, 1.0f));
}

// Scale acts before the turn, so it multiplies whole columns: in TurnAndScale the x scale of 2
// affects column 0 and the z scale of 4 affects column 2. Scaling after the turn would multiply
// rows instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trs,
    ::testing::Values(
        TrsCase{"PureTranslation",
                {1.5f, -2.0f, 7.0f},
                0.0f,
                {1, 1, 1},
                {1, 0, 0, 0},
                {0, 1, 0, 0},
                {0, 0, 1, 0}},
        TrsCase{"QuarterTurn", {0, 0, 0}, kPi / 2, {1, 1, 1}, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}},
        TrsCase{"ScaledTile",
                {-8.775f, 0, 8.775f},
                0.0f,
                {1.04f, 1.0f, 1.04f},
                {1.04f, 0, 0, 0},
                {0, 1, 0, 0},
                {0, 0, 1.04f, 0}},
        TrsCase{"TurnAndScale",
                {0, 0.25f, 0},
                1.35f,
                {2, 3, 4},
                {std::cos(1.35f) * 2, 0, -std::sin(1.35f) * 2, 0},
                {0, 3, 0, 0},
                {std::sin(1.35f) * 4, 0, std::cos(1.35f) * 4, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VistrelSceneBuilder, TrsQuarterTurnMapsLocalXToWorldMinusZ) {
  const float4x4 m = VistrelSceneBuilder::trs({0, 0, 0}, kPi / 2, {1, 1, 1});
  // Fixes the sign of yaw: local x goes to (cos, 0, -sin), which at a quarter turn is (0, 0, -1).
  // The w of 0 marks a direction, which translation does not move.
  expectNear((m * float4(1, 0, 0, 0)).xyz(), {0, 0, -1}, 1e-6f);
}

TEST(VistrelSceneBuilder, QuatTRSIdentityScaleTwo) {
  const float4x4 m = VistrelSceneBuilder::quatTRS({1, 2, 3}, quatf::identity(), 2.0f);
  EXPECT_EQ(m, (float4x4{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}));
}

// For unit quaternions the matrix must rotate exactly as q v q^-1 does; a trs with a yaw must
// agree with the quaternion of that yaw.
TEST(VistrelSceneBuilder, QuatTRSAgreesWithQuaternionRotation) {
  // A fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    // Unit length is needed here, since quatTRS does not normalize its input and would otherwise
    // add a scale of its own.
    const quatf q = normalizeOrIdentity({u(rng), u(rng), u(rng), u(rng)});
    const float3 v{u(rng), u(rng), u(rng)};
    const float3 pos{u(rng) * 10, u(rng) * 10, u(rng) * 10};
    const float4x4 m = VistrelSceneBuilder::quatTRS(pos, q, 0.95f);
    // With w at 1 the translation counts too. The expected order is rotate, then scale by 0.95,
    // then move.
    expectNear((m * float4(v, 1.0f)).xyz(), act(q, v) * 0.95f + pos, 1e-5f);
  }
  const float yaw = 0.4f;
  const float4x4 a = VistrelSceneBuilder::trs({1, 0.26f, 2}, yaw, {0.88f, 0.88f, 0.88f});
  const float4x4 b = VistrelSceneBuilder::quatTRS({1, 0.26f, 2}, quatFromAngleAxis(yaw, {0, 1, 0}), 0.88f);
  for (int c = 0; c < 4; ++c) expectNear(a[c], b[c], 1e-6f);
}

TEST(VistrelSceneBuilder, QuatTRSUsesTheQuaternionAsGiven) {
  // Length 2: the rotation block carries the squared length.
  const float4x4 m = VistrelSceneBuilder::quatTRS({0, 0, 0}, quatf{0, 0, 0, 2}, 1.0f);
  // The diagonal is w * w = 4, where a unit quaternion would give 1. A caller that wants a pure
  // rotation has to pass a normalized one.
  EXPECT_EQ(m[0], float4(4, 0, 0, 0));
  EXPECT_EQ(m[1], float4(0, 4, 0, 0));
}

}  // namespace
