/*
 * Checks the virtual camera's calculations: the lens table and its JSON form, the blur of a
 * subject out of focus, the score of a filmed frame and the gaze of a character's eyes. The tests
 * share no state and call the functions directly with worked inputs. Lenses travel as plain
 * numbers and are looked up again on decoding. Scoring returns an optional result, which must be
 * tested before use, and a finished score must survive a trip through JSON text unchanged.
 */
#include "studio/cinema/KezVirtualCinematographerV950.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/foundation/Json.h"

namespace {

namespace cine = KezVirtualCinematographerV950;

TEST(CinemaLens, TableValuesAndRawConstruction) {
  struct Case {
    KezCinemaLensMMV950 lens;
    float mm, fStop, fovDegrees;
  };
  // The expected angles follow 2·atan(12 / mm). For 24 mm that is 2·atan(0.5) = 53.13 degrees, and
  // for 50 mm it is 2·atan(0.24) = 26.99.
  const Case cases[] = {{KezCinemaLensMMV950::wide24mm, 24, 4.0f, 53.13f},
                        {KezCinemaLensMMV950::cinema35mm, 35, 2.0f, 37.85f},
                        {KezCinemaLensMMV950::standard50mm, 50, 1.4f, 26.99f},
                        {KezCinemaLensMMV950::portrait85mm, 85, 1.2f, 16.07f}};
  for (const Case& c : cases) {
    EXPECT_EQ(cinema_lens::rawValue(c.lens), c.mm);
    EXPECT_EQ(cinema_lens::fStopAperture(c.lens), c.fStop);
    EXPECT_NEAR(cinema_lens::verticalFOVDegrees(c.lens), c.fovDegrees, 0.01f);
    EXPECT_EQ(cinema_lens::fromRawValue(c.mm), c.lens);
  }
  // A number between or outside the table rows gives no lens; it is not rounded to the nearest
  // one.
  EXPECT_FALSE(cinema_lens::fromRawValue(24.5f));
  EXPECT_FALSE(cinema_lens::fromRawValue(0));
}

TEST(CinemaLens, EncodesAndDecodesAsItsRawNumber) {
  for (const KezCinemaLensMMV950 lens : cinema_lens::allCases) {
    const nlohmann::json json = cinema_lens::toJson(lens);
    ASSERT_TRUE(json.is_number());
    // The text must be a bare whole number such as 35, without a fraction. Decoding then starts
    // from that text rather than from the value in memory, so the written form itself is tested.
    EXPECT_EQ(json.dump(), std::to_string(static_cast<int>(cinema_lens::rawValue(lens))));
    auto decoded = cinema_lens::fromJson(nlohmann::json::parse(json.dump()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), lens);
  }
  // A whole number written with a fraction still names its lens.
  EXPECT_EQ(cinema_lens::fromJson(nlohmann::json::parse("85.0")).value(), KezCinemaLensMMV950::portrait85mm);

  // Two kinds of refusal are kept apart: a number that names no lens is outOfRange, and anything
  // that isn't a number is wrongType, even a string holding valid digits. 1e300 does not fit in a
  // float and must still be reported as outOfRange.
  struct Refused {
    const char* json;
    platform::json::ErrorCode code;
  };
  for (const Refused& r : {Refused{"24.5", platform::json::ErrorCode::outOfRange},
                           Refused{"0", platform::json::ErrorCode::outOfRange},
                           Refused{"-35", platform::json::ErrorCode::outOfRange},
                           Refused{"1e300", platform::json::ErrorCode::outOfRange},
                           Refused{"\"cinema35mm\"", platform::json::ErrorCode::wrongType},
                           Refused{"\"35\"", platform::json::ErrorCode::wrongType},
                           Refused{"null", platform::json::ErrorCode::wrongType},
                           Refused{"[35]", platform::json::ErrorCode::wrongType}}) {
    SCOPED_TRACE(r.json);
    auto decoded = cinema_lens::fromJson(nlohmann::json::parse(r.json));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().domain, platform::json::kDomain);
    EXPECT_EQ(decoded.error().code, static_cast<int>(r.code));
  }
}

TEST(CircleOfConfusion, ZeroInFocusAndSaturatesAtOne) {
  EXPECT_EQ(cine::circleOfConfusion01(5, 5, KezCinemaLensMMV950::portrait85mm), 0.0f);
  // The raw blur for such a large difference in distance exceeds the range, so the result is held
  // at exactly 1.
  EXPECT_EQ(cine::circleOfConfusion01(1000, 0.3f, KezCinemaLensMMV950::portrait85mm), 1.0f);
  const float nearBlur = cine::circleOfConfusion01(3, 5, KezCinemaLensMMV950::cinema35mm);
  EXPECT_GT(nearBlur, 0.0f);
  EXPECT_LT(nearBlur, 1.0f);
  // A wider, slower lens blurs less at the same distances.
  EXPECT_LT(cine::circleOfConfusion01(3, 5, KezCinemaLensMMV950::wide24mm), nearBlur);
}

TEST(ShotScore, WorkedFramesScoreAsDocumented) {
  struct Case {
    float2 uv;
    float dist, rarity, speed;
    std::int64_t total;
    const char* verdict;
  };
  // The first three rows isolate one factor each. From the base of 700, a speed of 5 multiplies by
  // 1.3 to give 910, and a rarity of 0.2 multiplies by 1 + 2.5 × 0.2 = 1.5 to give 1050.
  const Case cases[] = {
      {{0.5f, 0.5f}, 12, 0, 0, 700, "BROADCAST GRADE FOOTAGE"},
      {{0.5f, 0.5f}, 12, 0, 5, 910, "BROADCAST GRADE FOOTAGE"},
      {{0.5f, 0.5f}, 12, 0.2f, 0, 1050, "BROADCAST GRADE FOOTAGE"},
      {{0.333f, 0.333f}, 12, 1, 25, 5390, "LAUREATE / VIRAL FRONT-PAGE SHOT!"},
      {{0.0f, 0.0f}, 100, 0, 0, 28, "B-ROLL COVERAGE"},
  };
  for (const Case& c : cases) {
    const auto score = cine::scoreFootageFrame(c.uv, c.dist, c.rarity, c.speed);
    ASSERT_TRUE(score);
    EXPECT_EQ(score->totalViralScore, c.total) << c.uv.x << " " << c.speed;
    // The payout is four per point, so the weakest row with 28 points pays 112.
    EXPECT_EQ(score->estimatedPayoutUSD, 4 * c.total);
    EXPECT_EQ(score->verdict, c.verdict);
  }
}

TEST(ShotScore, ComponentEdges) {
  EXPECT_EQ(cine::scoreFootageFrame({0.333f, 0.333f}, 12, 0, 0)->compositionScore01, 1.0f);
  EXPECT_EQ(cine::scoreFootageFrame({0, 0}, 12, 0, 0)->compositionScore01, 0.0f);
  EXPECT_EQ(cine::scoreFootageFrame({0.5f, 0.5f}, 60, 0, 0)->proximityScore01, 0.1f);
  // The multiplier is 1 + 2.5 × rarity: 0.99 gives 3.475 and 1 gives 3.5. A negative rarity counts
  // as 0, so the multiplier stays at 1 and doesn't lower the score.
  EXPECT_NEAR(cine::scoreFootageFrame({0.5f, 0.5f}, 12, 0.99f, 0)->rarityMultiplier, 3.475f, 1e-5f);
  EXPECT_EQ(cine::scoreFootageFrame({0.5f, 0.5f}, 12, 1, 0)->rarityMultiplier, 3.5f);
  EXPECT_EQ(cine::scoreFootageFrame({0.5f, 0.5f}, 12, -1, 0)->rarityMultiplier, 1.0f);
  // No lower bound on the speed factor: moving away lowers the score.
  EXPECT_LT(cine::scoreFootageFrame({0.5f, 0.5f}, 12, 0, -5)->totalViralScore, 700);
}

TEST(ShotScore, UnrepresentableTotalsHaveNoResult) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A subject with no screen position has no composition, but still a score.
  EXPECT_EQ(cine::scoreFootageFrame({nan, nan}, 12, 0, 0)->compositionScore01, 0.0f);
  EXPECT_FALSE(cine::scoreFootageFrame({0.5f, 0.5f}, nan, 0, 0));
  // With no lower bound on the speed factor, these speeds push the total past what a 64-bit
  // integer can hold. The result must be empty, since converting such a float to an integer is
  // undefined.
  EXPECT_FALSE(cine::scoreFootageFrame({0.5f, 0.5f}, 12, 0, -1e20f));
  EXPECT_FALSE(cine::scoreFootageFrame({0.5f, 0.5f}, 12, 0, -std::numeric_limits<float>::infinity()));
}

TEST(EyeGaze, FollowsThePlayerWithinLimitsBlinksAndDarts) {
  const float3 head{0, 1.6f, 0};
  const float2 facingMinusZ{0, -1};
  auto gaze = [&](float3 player, float t, float stress) {
    return cine::evaluateNPCEyeGaze(head, facingMinusZ, player, t, stress);
  };
  EXPECT_NEAR(gaze({0, 1.6f, -5}, 0, 0).eyeYawRad, 0.0f, 1e-6f);
  // A player directly behind is half a turn away, which may come out with either sign. The test
  // therefore takes the absolute value and checks only that the yaw stops at 0.55.
  EXPECT_NEAR(std::fabs(gaze({0, 1.6f, 5}, 0, 0).eyeYawRad), 0.55f, 1e-6f);
  // The player is far above or below at a short distance, so the pitch must stop at exactly 0.35
  // in either direction.
  EXPECT_EQ(gaze({0, 100, -1}, 0, 0).eyePitchRad, 0.35f);
  EXPECT_EQ(gaze({0, -100, -1}, 0, 0).eyePitchRad, -0.35f);

  // The lids are almost shut at 3.71 and still fully open at 3.62, which places the start of the
  // blink between them. A negative time must also leave the eyes open.
  EXPECT_NEAR(gaze({0, 1.6f, -5}, 3.71f, 0).blinkClosed01, 1.0f, 1e-3f);
  EXPECT_EQ(gaze({0, 1.6f, -5}, 3.62f, 0).blinkClosed01, 0.0f);
  EXPECT_EQ(gaze({0, 1.6f, -5}, -0.1f, 0).blinkClosed01, 0.0f);

  // At time 0.3 a stress of 0.55 adds no dart, while full stress does.
  EXPECT_EQ(gaze({0, 1.6f, -5}, 0.3f, 0.55f).suspiciousDartOffsetRad, 0.0f);
  const auto stressed = gaze({0, 1.6f, 5}, 0.3f, 1.0f);
  EXPECT_NE(stressed.suspiciousDartOffsetRad, 0.0f);
  // The dart rides on top of the clamped yaw and is not clamped again.
  EXPECT_NEAR(stressed.eyeYawRad,
              std::copysign(0.55f, stressed.eyeYawRad - stressed.suspiciousDartOffsetRad) +
                  stressed.suspiciousDartOffsetRad,
              1e-6f);
}

TEST(ShotScore, JsonRoundTrip) {
  const auto score = cine::scoreFootageFrame({0.4f, 0.6f}, 20, 0.5f, 3);
  ASSERT_TRUE(score);
  const auto decoded = KezDocumentaryShotScoreV950::fromJson(nlohmann::json::parse(score->toJson().dump()));
  ASSERT_TRUE(decoded);
  // Comparing whole scores means the floats must come back from their decimal text with exactly
  // the same value.
  EXPECT_EQ(decoded.value(), *score);
}

}  // namespace
