// The window's minimum size follows what the HUD needs for the states it has shown, growing only.

#include <gtest/gtest.h>

#include "engine/hud/VistrelHUDView.h"
#include "engine/shell/VistrelWindowMinimumSize.h"
#include "game/GloamholdSelfPlay.h"
#include "game/GloamholdWorld.h"

namespace {

VistrelHUDViewState stateOf(const GloamholdWorld& world, VistrelLanguage language) {
  return VistrelHUDViewState(world, language, false, false, false, false);
}

}  // namespace

TEST(WindowMinimumSize, GrowsToWhatEachNewStateNeedsAndNeverShrinks) {
  GloamholdWorld world(0, 0xE4BE20267711);
  VistrelWindowMinimumSize minimum;
  const VistrelHUDViewState english = stateOf(world, VistrelLanguage::english);
  const auto first = minimum.grow(english);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, VistrelHUDView(english).minimumSize());
  EXPECT_FALSE(minimum.grow(english)) << "the same state asks for nothing new";

  // Spanish takes a longer title: the window must widen for it, and keep that width afterwards.
  const auto spanish = minimum.grow(stateOf(world, VistrelLanguage::spanish));
  ASSERT_TRUE(spanish);
  EXPECT_GT(spanish->width, first->width);
  EXPECT_FALSE(minimum.grow(english));
  EXPECT_EQ(minimum.current(), *spanish);

  // The victory card needs more height than the compact column.
  GloamholdSelfPlay::playMatch(world, 400);
  ASSERT_TRUE(world.winnerText());
  const auto victory = minimum.grow(stateOf(world, VistrelLanguage::spanish));
  ASSERT_TRUE(victory);
  EXPECT_GT(victory->height, spanish->height);
  EXPECT_GE(victory->width, spanish->width);
}
