// What the HUD reads of the world.

#include <gtest/gtest.h>

#include "GloamholdTestSupport.h"

namespace {

using gloamtest::Access;
using gloamtest::place;
using gloamtest::unit;
using Phase = GloamholdWorld::CombatPhase;

// Checks the texts, buttons and badges the world offers the HUD against literal strings. The tests
// stage a situation through Access, place or kill and then query the world again, because the
// returned badges and buttons are values from the moment of the call. Most cases start from mode
// 0, where the paladin is active and only chamber 0 is revealed. The last test checks that these
// queries leave the rules state and the random generator as they were.
constexpr std::int64_t kPaladin = 0, kMage = 1, kRanger = 2, kWyrm = 7;

TEST(HudFeedTest, BadgesCountTheUnitsInPlay) {
  struct Case {
    std::int64_t mode;
    std::uint8_t revealed;
    std::vector<std::string> stats;
  };
  // Bit n of the mask reveals chamber n, and foes count only in revealed chambers: mask 0b0011
  // wakes two with 20 HP, the full mask all five with 69. Heroes are split between two seats in
  // mode 0, 44 + 18 HP, and share one badge of 62 in the other modes.
  const Case cases[] = {
      {0, 0b0001, {"2 Heroes · 44 HP · 0 Relics", "1 Heroes · 18 HP · 0 Relics", "0 Foes Awake · 0 HP"}},
      {0, 0b0011, {"2 Heroes · 44 HP · 0 Relics", "1 Heroes · 18 HP · 0 Relics", "2 Foes Awake · 20 HP"}},
      {1, 0b0011, {"3 Heroes · 62 HP · 0 Relics", "2 Foes Awake · 20 HP"}},
      {2, 0b0001, {"3 Heroes · 62 HP · 0 Relics", "0 Foes Awake · 0 HP"}},
      {3, 0b1111, {"3 Heroes · 62 HP · 0 Relics", "5 Foes Awake · 69 HP"}},
  };
  for (const Case& c : cases) {
    GloamholdWorld world(c.mode, 0);
    Access::setRevealedChambers(world, c.revealed);
    const auto badges = world.playerBadges();
    // Stops here on a wrong badge count, before the loop can index past the end of the expected
    // stats.
    ASSERT_EQ(badges.size(), c.stats.size()) << c.mode;
    for (std::size_t i = 0; i < badges.size(); ++i) {
      EXPECT_EQ(badges[i].subtitleStat, c.stats[i]) << c.mode << " seat " << i;
      EXPECT_EQ(badges[i].id, static_cast<std::int64_t>(i));
      EXPECT_EQ(badges[i].name, world.seats()[i].name);
      EXPECT_EQ(badges[i].isHuman, world.seats()[i].isHuman);
      EXPECT_EQ(badges[i].accentRGB, world.seats()[i].accentRGB);
    }
  }
}

TEST(HudFeedTest, ASeatWithoutLivingUnitsShowsZeroes) {
  GloamholdWorld world(0, 0);
  gloamtest::kill(world, kMage);
  Access::seats(world)[1].relicsFound = 2;
  // Relics belong to the seat and not to its units, so they still show after its only hero has
  // died.
  EXPECT_EQ(world.playerBadges()[1].subtitleStat, "0 Heroes · 0 HP · 2 Relics");
}

TEST(HudFeedTest, StatusLinesDescribeTheActiveUnitAndTheMatch) {
  GloamholdWorld world(0, 0);
  EXPECT_EQ(world.leftStatusHeadline(), "Sunblade Paladin · 24/24 HP · 2 AP");
  EXPECT_EQ(world.leftStatusSubline(), "Round 1 · Chambers 1/4 · Cinder Wyrm 26 HP");
  EXPECT_EQ(world.activePlayerIndex(), 0);
  Access::setActiveUnit(world, kMage);
  EXPECT_EQ(world.activePlayerIndex(), 1);
  // Index 12 is past the last unit. The HUD then falls back to a neutral headline, seat 0 and no
  // tactical buttons.
  Access::setActiveUnit(world, 12);
  EXPECT_EQ(world.leftStatusHeadline(), "Keep Ready");
  EXPECT_EQ(world.activePlayerIndex(), 0);
  EXPECT_TRUE(world.tacticalButtons().empty());
  EXPECT_EQ(world.primaryActionTitle(), "ADVANCE & BREACH");

  GloamholdWorld rush(3, 0);
  gloamtest::kill(rush, kWyrm);
  Access::setRound(rush, 7);
  EXPECT_EQ(rush.leftStatusSubline(), "Round 7 · Chambers 4/4 · Cinder Wyrm 0 HP");
}

TEST(HudFeedTest, PrimaryButtonFollowsPhaseAndTargets) {
  GloamholdWorld world(0, 0);
  EXPECT_EQ(world.primaryActionTitle(), "ADVANCE & BREACH");
  EXPECT_EQ(world.primaryActionSubtitle(), "Move 3 Tiles · Unseal Brass Doors");
  EXPECT_TRUE(world.canExecutePrimaryAction());

  // Puts a foe beside the paladin in a revealed chamber, which turns the primary action from
  // marching into an attack.
  Access::setRevealedChambers(world, 0b0011);
  place(world, 3, {3, 7});
  EXPECT_EQ(world.primaryActionTitle(), "ROLL COMBAT DICE");
  EXPECT_EQ(world.primaryActionSubtitle(), "2d6 Strike · 6 = Critical +2 DMG");

  Access::setPhase(world, Phase::rollingAttackDice);
  EXPECT_EQ(world.primaryActionTitle(), "ROLLING DICE...");
  EXPECT_EQ(world.primaryActionSubtitle(), "Carved 2d6 Combat Roll");
  EXPECT_FALSE(world.canExecutePrimaryAction());
  EXPECT_TRUE(world.tacticalButtons().empty());

  Access::setPhase(world, Phase::tacticalReady);
  gloamtest::kill(world, kWyrm);
  // kill only sets the hit points to 0, so the victory check is run by hand; no turn is played
  // here that would reach it.
  world.checkExpeditionVictoryOrDefeat();
  EXPECT_EQ(world.primaryActionTitle(), "QUEST COMPLETE");
  EXPECT_EQ(world.primaryActionSubtitle(), "2d6 Strike · 6 = Critical +2 DMG");
  EXPECT_FALSE(world.canExecutePrimaryAction());
  EXPECT_EQ(world.winnerHeadlineName(),
            std::optional<std::string>("Player 1 & Player 2 Slayed the Cinder Wyrm Together!"));
  EXPECT_TRUE(world.tacticalButtons().empty());
}

TEST(HudFeedTest, TacticalButtonsShowSkillAndLoot) {
  GloamholdWorld world(0, 0);
  auto buttons = world.tacticalButtons();
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[0], (VistrelTacticalButton{1, "March / Breach", "1 AP · 3 Tiles", true, false}));
  EXPECT_EQ(buttons[1], (VistrelTacticalButton{2, "Sunblade Aegis", "Signature Ready", true, true}));
  EXPECT_EQ(buttons[2], (VistrelTacticalButton{3, "Loot / Shrine", "Relic or +6 HP", false, false}));
  EXPECT_EQ(buttons[3], (VistrelTacticalButton{4, "Guard Stance", "+2 Armor · Pass", true, false}));

  unit(world, kPaladin).skillCooldown = 2;
  place(world, kPaladin, {3, 7});
  buttons = world.tacticalButtons();
  EXPECT_EQ(buttons[1], (VistrelTacticalButton{2, "Sunblade Aegis", "CD 2t", false, false}));
  EXPECT_TRUE(buttons[2].isEnabled && buttons[2].isHighlighted);

  // The shrine counts once its chamber is revealed and while it is unused this round.
  Access::chests(world)[0].isOpened = true;
  // Tile (1, 3) is next to the shrine on (1, 2). The nearby chest was opened first, so from here
  // on only the shrine can enable the loot button.
  place(world, kPaladin, {1, 3});
  EXPECT_FALSE(world.tacticalButtons()[2].isEnabled);
  // 0b0101 reveals chambers 0 and 2, the latter being the shrine's.
  Access::setRevealedChambers(world, 0b0101);
  EXPECT_TRUE(world.tacticalButtons()[2].isEnabled);
  Access::setShrineUsed(world, true);
  EXPECT_FALSE(world.tacticalButtons()[2].isEnabled);

  // Monsters never loot from the HUD.
  Access::setShrineUsed(world, false);
  // The shrine has just been made available again, so the acting unit being a monster is what
  // keeps the button disabled.
  Access::setActiveUnit(world, 5);
  place(world, 5, {1, 3});
  EXPECT_FALSE(world.tacticalButtons()[2].isEnabled);
  EXPECT_EQ(world.tacticalButtons()[1].title, "Stone Talons");
}

TEST(HudFeedTest, ReadingTheHudChangesNothing) {
  GloamholdWorld world(2, 77);
  // Nine played turns move the world away from its opening state, so the queries run on a match in
  // progress.
  for (int i = 0; i < 9; ++i) world.stepSimulatedPlaytestTurn();
  const std::string before = gloamtest::dump(world);
  const std::uint64_t rng = world.rngState();
  (void)world.playerBadges();
  (void)world.leftStatusHeadline();
  (void)world.leftStatusSubline();
  (void)world.primaryActionTitle();
  (void)world.primaryActionSubtitle();
  (void)world.tacticalButtons();
  (void)world.canExecutePrimaryAction();
  (void)world.activePlayerIndex();
  EXPECT_EQ(gloamtest::dump(world), before);
  EXPECT_EQ(world.rngState(), rng);
}

}  // namespace
