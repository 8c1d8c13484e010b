/*
 * Checks how heat, low power mode and frame time choose a tier, which budget belongs to that tier,
 * and how a profile travels through JSON. The conditions are tried from the most severe down and
 * the first match wins, so several cases satisfy more than one. Decoding is strict: an absent key
 * or an unknown tier name is an error, not a default.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "studio/thermal/KezThermalBudgetControllerV1300.h"

namespace {

using platform::ThermalState;
using Tier = KezThermalTierV1300;
namespace governor = KezThermalBudgetControllerV1300;

// A critical state wins over low power, and low power alone is enough for the hot tier. The frame
// time limit is exclusive: 22.0 stays cool and the next double above it is warm. NaN compares
// false with any limit, so it stays cool too.
TEST(ThermalGovernor, TheFirstMatchingRowDecidesTheTier) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ThermalState state;
    bool lowPower;
    double frameMs;
    Tier tier;
  } cases[] = {
      {ThermalState::critical, true, 10, Tier::criticalCoolDown},
      {ThermalState::serious, false, 10, Tier::hotConservation},
      {ThermalState::nominal, true, 10, Tier::hotConservation},
      {ThermalState::nominal, false, 30, Tier::warmBalanced},
      {ThermalState::fair, false, 5, Tier::warmBalanced},
      {ThermalState::nominal, false, 16, Tier::coolNominal},
      {ThermalState::nominal, false, 22.0, Tier::coolNominal},
      {ThermalState::nominal, false, std::nextafter(22.0, 23.0), Tier::warmBalanced},
      {ThermalState::nominal, false, nan, Tier::coolNominal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(governor::evaluateProfile(c.state, c.lowPower, c.frameMs).tier, c.tier)
        << static_cast<int>(c.state) << " " << c.lowPower << " " << c.frameMs;
  }
}

TEST(ThermalGovernor, EachTierHasItsBudget) {
  // The last four numbers of a row are visible actors, cull distance in metres, cloth budget and
  // hair budget. The calls below pass a frame time of 0, so that the heat state alone picks the
  // row.
  const KezThermalRenderProfileV1300 expected[] = {
      {Tier::criticalCoolDown, 30, false, 1.0, 512, false, 0.0, 4, 12, 0, 0},
      {Tier::hotConservation, 45, false, 1.25, 512, true, 0.0, 6, 16, 1, 1},
      {Tier::warmBalanced, 60, false, 1.45, 1024, true, 0.0, 9, 21, 2, 2},
      {Tier::coolNominal, 60, false, 1.65, 1024, true, 0.0, 12, 26, 4, 4},
  };
  EXPECT_EQ(governor::evaluateProfile(ThermalState::critical, false, 0), expected[0]);
  EXPECT_EQ(governor::evaluateProfile(ThermalState::serious, false, 0), expected[1]);
  EXPECT_EQ(governor::evaluateProfile(ThermalState::fair, false, 0), expected[2]);
  EXPECT_EQ(governor::evaluateProfile(ThermalState::nominal, false, 0), expected[3]);
}

TEST(ThermalRenderProfile, JsonRoundTripsAndDecodingNeedsEveryKeyAndAKnownTier) {
  const auto profile = governor::evaluateProfile(ThermalState::serious, false, 0);
  const auto json = nlohmann::json::parse(toJson(profile).dump());
  EXPECT_EQ(json["tier"], "hotConservation");
  EXPECT_EQ(json["actorCullDistanceMeters"], 16.0);
  EXPECT_EQ(decodeThermalRenderProfile(json).value(), profile);

  auto missing = json;
  missing.erase("hairSimBudget");
  EXPECT_FALSE(decodeThermalRenderProfile(missing).ok());
  auto unknown = json;
  unknown["tier"] = "lukewarm";
  EXPECT_FALSE(decodeThermalRenderProfile(unknown).ok());
  // Names must convert both ways unchanged, because a stored profile is matched by this text. Case
  // counts, as the last check shows.
  for (const char* name : {"coolNominal", "warmBalanced", "hotConservation", "criticalCoolDown"}) {
    ASSERT_TRUE(thermal_tier::fromRawValue(name).has_value()) << name;
    EXPECT_EQ(thermal_tier::rawValue(*thermal_tier::fromRawValue(name)), name);
  }
  EXPECT_FALSE(thermal_tier::fromRawValue("CoolNominal").has_value());
}

}  // namespace
