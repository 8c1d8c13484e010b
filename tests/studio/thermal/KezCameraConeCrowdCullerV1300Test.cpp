/*
 * Feeds small hand-placed crowds to the culler and checks who is visible, who animates in a given
 * frame and who gets cloth and hair simulation. The helpers fix the camera at the origin and
 * supply a nominal profile, so a test states just what it varies. Decisions come back in input
 * order, although places and budgets are handed out by distance.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "studio/thermal/KezCameraConeCrowdCullerV1300.h"

namespace {

namespace culler = KezCameraConeCrowdCullerV1300;

// Not hot, no low power and a 16 ms frame select the coolest tier: 12 actors, 26 m, four cloth and
// four hair simulations.
KezThermalRenderProfileV1300 nominal() {
  return KezThermalBudgetControllerV1300::evaluateProfile(platform::ThermalState::nominal, false, 16);
}

// The cloth list may be shorter than the positions; an actor past its end counts as having no
// cloth flag.
std::vector<KezCrowdCullDecisionV1300> cull(const std::vector<float2>& positions,
                                            std::vector<bool> cloth = {}, float2 forward = {0, 1},
                                            std::int64_t frame = 0,
                                            KezThermalRenderProfileV1300 profile = nominal()) {
  return culler::evaluateCrowd(positions, cloth, {0, 0}, forward, profile, frame);
}

// Nearness overrides the cone: 3 m behind is visible, 6 m behind is not. The actor at (20, -2) is
// about 20.1 m away and 95.7 degrees off the forward axis, so it passes both the distance and the
// cone.
TEST(CrowdCuller, CloseActorsAreAlwaysInViewAndFarOrBehindOnesAreNot) {
  // Camera at the origin looking along +y; a 26 m cull distance.
  const auto decisions = cull({{0, -3}, {0, -6}, {0, 30}, {0, 20}, {20, -2}});
  EXPECT_TRUE(decisions[0].isVisible) << "3 m behind";
  EXPECT_FALSE(decisions[1].isVisible) << "6 m behind";
  EXPECT_FALSE(decisions[2].isVisible) << "30 m ahead";
  EXPECT_TRUE(decisions[3].isVisible) << "20 m ahead";
  // At the side, slightly behind: inside the cone of about 100 degrees each way.
  EXPECT_TRUE(decisions[4].isVisible);
  EXPECT_FLOAT_EQ(decisions[1].distanceMeters, 6.0f);
  EXPECT_FALSE(decisions[1].shouldStepAnimationThisFrame || decisions[1].allowClothSim ||
               decisions[1].allowHairSim);
}

TEST(CrowdCuller, OnlyTheNearestActorsWithinTheBudgetAreVisible) {
  auto profile = nominal();
  profile.maxVisibleActors = 4;
  // Given farthest first, with a tie at 5 m kept in input order.
  const auto decisions = cull({{0, 9}, {0, 8}, {0, 5}, {0, 5}, {0, 7}, {0, 3}}, {}, {0, 1}, 0, profile);
  // The distances are 9, 8, 5, 5, 7 and 3 m. Four places go to 3, 5, 5 and 7, which leaves out the
  // first two actors.
  const bool expected[] = {false, false, true, true, true, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(decisions[i].isVisible, expected[i]) << i;

  // Of two actors at the same distance the earlier one wins the last place.
  profile.maxVisibleActors = 2;
  const auto tie = cull({{0, 9}, {6, 0}, {0, 1}, {0, 6}}, {}, {0, 1}, 0, profile);
  EXPECT_TRUE(tie[2].isVisible);
  EXPECT_TRUE(tie[1].isVisible);
  EXPECT_FALSE(tie[3].isVisible);
  EXPECT_FALSE(tie[0].isVisible);
  // A negative budget acts as zero, even for an actor 1 m away that is otherwise in view.
  profile.maxVisibleActors = -1;
  EXPECT_FALSE(cull({{0, 1}}, {}, {0, 1}, 0, profile)[0].isVisible);
}

TEST(CrowdCuller, FarActorsAnimateOnAlternateFramesByTheirIndex) {
  // The actor at 15 m animates when frame + index is even, the one at 20 m when that sum is a
  // multiple of 4. Adding the index spreads the work of far actors over different frames. Cloth is
  // held back in a frame without an animation step, so actor 3 gets it in frame 1 but not in frame
  // 0.
  std::vector<float2> positions = {{0, 1}, {0, 2}, {0, 3}, {0, 15}, {0, 20}};
  auto frame0 = cull(positions, {false, false, false, true}, {0, 1}, 0);
  EXPECT_TRUE(frame0[3].isVisible);
  EXPECT_FALSE(frame0[3].shouldStepAnimationThisFrame) << "0 + 3 is odd";
  EXPECT_FALSE(frame0[3].allowClothSim || frame0[3].allowHairSim);
  EXPECT_TRUE(frame0[4].shouldStepAnimationThisFrame) << "0 + 4 is a multiple of 4";

  auto frame1 = cull(positions, {false, false, false, true}, {0, 1}, 1);
  EXPECT_TRUE(frame1[3].shouldStepAnimationThisFrame);
  EXPECT_TRUE(frame1[3].allowClothSim) << "15 m, a cloth flag, within budget";
  EXPECT_FALSE(frame1[3].allowHairSim) << "15 m is not under 14 m";
  EXPECT_FALSE(frame1[4].shouldStepAnimationThisFrame) << "1 + 4 is not a multiple of 4";
  // Near actors always animate.
  EXPECT_TRUE(frame1[0].shouldStepAnimationThisFrame && frame1[1].shouldStepAnimationThisFrame);

  // A frame number at the top of the range wraps without overflowing: max + 3 is even.
  auto last = cull(positions, {}, {0, 1}, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(last[3].shouldStepAnimationThisFrame);
}

TEST(CrowdCuller, ClothAndHairBudgetsGoToTheNearestAndClothNeedsAFlag) {
  auto profile = nominal();  // four cloth and four hair
  profile.clothSimBudget = 2;
  profile.hairSimBudget = 3;
  std::vector<float2> positions = {{0, 4}, {0, 1}, {0, 2}, {0, 3}, {0, 5}};
  const auto decisions = cull(positions, {true, true, false, true}, {0, 1}, 0, profile);
  // Nearest first: 1 (cloth), 2 (no flag), 3 (cloth), then the budget of two is spent.
  EXPECT_TRUE(decisions[1].allowClothSim);
  EXPECT_FALSE(decisions[2].allowClothSim);
  EXPECT_TRUE(decisions[3].allowClothSim);
  EXPECT_FALSE(decisions[0].allowClothSim) << "budget spent";
  EXPECT_FALSE(decisions[4].allowClothSim) << "beyond the cloth list";
  int hair = 0;
  for (const auto& d : decisions) hair += d.allowHairSim ? 1 : 0;
  // Hair needs no flag, so actor 2 takes a share here although it was refused cloth.
  EXPECT_EQ(hair, 3);
  EXPECT_FALSE(decisions[0].allowHairSim) << "the fourth nearest";
}

TEST(CrowdCuller, ADegenerateForwardLooksAlongPlusYAndBadPositionsAreCulled) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Zero length, a NaN component and a length of 0.00005 can't be normalised to a usable
  // direction. The actors 10 m behind and ahead show that plus y is used instead.
  for (const float2 forward : {float2{0, 0}, float2{nan, 1}, float2{0.00005f, 0}}) {
    const auto decisions =
        cull({{0, -10}, {0, 10}, {nan, 0}, {std::numeric_limits<float>::infinity(), 0}}, {}, forward);
    EXPECT_FALSE(decisions[0].isVisible);
    EXPECT_TRUE(decisions[1].isVisible);
    EXPECT_FALSE(decisions[2].isVisible);
    EXPECT_FALSE(decisions[3].isVisible);
  }
  EXPECT_TRUE(cull({}).empty());
}

}  // namespace
