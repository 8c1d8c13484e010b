/*
 * Builds view states from a FakeWorld and checks what the constructor derives: title fallback,
 * lens text, mode pills, die clamp and share suffix. World fields have to be set before the state
 * is built, because the result is a copy that later changes do not reach. The last test checks
 * that copying and that the world is left untouched.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/FakeWorld.h"
#include "engine/hud/VistrelHUDViewState.h"

using enginetest::FakeWorld;

namespace {

VistrelHUDViewState build(const FakeWorld& world, VistrelLanguage language = VistrelLanguage::english,
                          bool sharePlay = false) {
  // The four flags are, in order, share play, tabletop flip, muted and simulcam; the last three
  // stay off here.
  return VistrelHUDViewState(world, language, sharePlay, false, false, false);
}

}  // namespace

TEST(VistrelHUDViewState, TitleFallsBackToEnglishThenToTheEngineName) {
  struct Case {
    std::map<VistrelLanguage, std::string> titles;
    VistrelLanguage asked;
    std::string expected;
  };
  // The lookup tries the asked language, then English, then the engine name. The last case shows
  // that a title in some other language is not borrowed: Spanish alone does not serve Portuguese.
  const Case cases[] = {
      {{{VistrelLanguage::english, "GLOAMHOLD"}}, VistrelLanguage::hindi, "GLOAMHOLD"},
      {{{VistrelLanguage::english, "GLOAMHOLD"}, {VistrelLanguage::hindi, "ग्लोमहोल्ड"}},
       VistrelLanguage::hindi,
       "ग्लोमहोल्ड"},
      {{}, VistrelLanguage::spanish, "VORNHOLLOW VISTREL"},
      {{{VistrelLanguage::spanish, "GLOAMHOLD ES"}}, VistrelLanguage::portuguese, "VORNHOLLOW VISTREL"},
  };
  for (const Case& c : cases) {
    auto world = FakeWorld::make();
    world->titles = c.titles;
    EXPECT_EQ(build(*world, c.asked).gameTitle, c.expected);
  }
}

TEST(VistrelHUDViewState, LensBadgeMatchesPrintf) {
  // Includes rounding edges. 24.5 and 1.25 are exact ties, which printf rounds to even in the
  // default rounding mode, giving 24mm f/1.2; 0.95f is stored slightly below 0.95 and so prints as
  // f/0.9.
  const std::pair<float, float> cases[] = {{32.0f, 2.4f},  {85.0f, 1.8f},    {35.0f, 2.0f}, {24.5f, 1.25f},
                                           {50.0f, 0.95f}, {135.6f, 11.04f}, {0.0f, 0.0f}};
  for (const auto& [focal, fStop] : cases) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.0fmm f/%.1f", static_cast<double>(focal),
                  static_cast<double>(fStop));
    EXPECT_EQ(vistrelLensBadge(focal, fStop), expected);
  }
  EXPECT_EQ(vistrelLensBadge(32.0f, 2.4f), "32mm f/2.4");
  EXPECT_EQ(vistrelLensBadge(35.0f, 2.0f), "35mm f/2.0");
  auto world = FakeWorld::make();
  world->camera.focalLengthMm = 85.0f;
  world->camera.fStop = 1.8f;
  EXPECT_EQ(build(*world).lensBadge, "85mm f/1.8");
}

TEST(VistrelHUDViewState, AtMostThreeModePillsAndOnlyTheActiveOneLit) {
  auto world = FakeWorld::make();
  world->modes = {{0, "Co-op", "", ""}, {1, "Versus", "", ""}, {2, "Solo", "", ""}, {3, "Boss Rush", "", ""}};
  world->modeIndex = 1;
  auto state = build(*world);
  ASSERT_EQ(state.modePills.size(), 3u);
  EXPECT_EQ(state.modePills[2], (VistrelHUDViewState::ModePill{2, "Solo", false}));
  EXPECT_TRUE(state.modePills[1].active);
  // An index that matches no mode lights no pill; it is not clamped to the last one.
  world->modeIndex = 7;
  state = build(*world);
  EXPECT_TRUE(std::none_of(state.modePills.begin(), state.modePills.end(), [](auto& p) { return p.active; }));
  world->modes.resize(1);
  EXPECT_EQ(build(*world).modePills.size(), 1u);
  world->modes.clear();
  EXPECT_TRUE(build(*world).modePills.empty());
}

TEST(VistrelHUDViewState, DieFaceIsClampedToOneThroughSix) {
  // Values outside the range go to the nearest end and do not wrap: 7 becomes 6, while 0 and -5
  // become 1.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 1}, {7, 6}, {4, 4}, {-5, 1}, {1, 1}, {6, 6}};
  for (const auto& [shown, expected] : cases) {
    auto world = FakeWorld::make();
    world->dieFace = shown;
    EXPECT_EQ(build(*world).dieFace, expected) << shown;
  }
}

TEST(VistrelHUDViewState, SharePlayAddsItsSuffixToTheSubline) {
  auto world = FakeWorld::make();
  world->statusSubline = "";
  const auto live = build(*world, VistrelLanguage::english, true);
  EXPECT_EQ(live.leftSubline, " \u00B7 SharePlay Live");
  // The size counts bytes: two spaces, two UTF-8 bytes for the middle dot and 14 letters and space
  // of the label make 18. The separator is kept even when the subline is empty.
  EXPECT_EQ(live.leftSubline.size(), 18u);
  world->statusSubline = "3 AP left";
  EXPECT_EQ(build(*world, VistrelLanguage::english, true).leftSubline, "3 AP left \u00B7 SharePlay Live");
  EXPECT_EQ(build(*world).leftSubline, "3 AP left");
}

TEST(VistrelHUDViewState, CopiesTheWorldAndTheFlagsWithoutChangingTheWorld) {
  auto world = FakeWorld::make();
  world->winner = std::nullopt;
  // Kept to compare after the build, since taking a snapshot must not advance the world's random
  // state.
  const std::uint64_t rng = world->rng;
  const VistrelHUDViewState state(*world, VistrelLanguage::portuguese, true, true, true, false);
  EXPECT_FALSE(state.winnerName.has_value());
  EXPECT_EQ(state.language, VistrelLanguage::portuguese);
  EXPECT_TRUE(state.sharePlayActive && state.tabletopFlip && state.muted);
  EXPECT_FALSE(state.simulcam);
  EXPECT_EQ(state.players, world->badges);
  EXPECT_EQ(state.tacticalButtons, world->buttons);
  EXPECT_EQ(state.bannerHeadline, world->headline);
  EXPECT_EQ(state.primaryTitle, world->actionTitle);
  EXPECT_EQ(state.canPrimary, world->canExecutePrimary);
  EXPECT_EQ(world->rng, rng);
  EXPECT_TRUE(world->actions.empty());
  EXPECT_TRUE(world->configureCalls.empty());
  world->winner = "Ember Knight wins!";
  EXPECT_EQ(build(*world).winnerName, "Ember Knight wins!");
  // A snapshot does not follow the world.
  world->headline = "changed";
  EXPECT_NE(state.bannerHeadline, "changed");
}
