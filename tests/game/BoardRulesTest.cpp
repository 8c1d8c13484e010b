// Single steps, doors, targets, the path search and looting.

#include <gtest/gtest.h>

#include "GloamholdTestSupport.h"

namespace {

using gloamtest::Access;
using gloamtest::keepOnly;
using gloamtest::place;
using gloamtest::unit;

// These are positions in units(), and validTargets returns the same numbers, so the tests use them
// both as ids and as indexes.
constexpr std::int64_t kPaladin = 0, kMage = 1, kRanger = 2, kSentinel = 3, kWarden = 4, kGargoyle = 5,
                       kGuard = 6, kWyrm = 7;

// Sets the flags directly and hands out no rewards. With no chest left to fetch, a hero in the
// path tests heads for a foe or the sanctum corner instead.
void openAllChests(GloamholdWorld& w) {
  for (auto& chest : Access::chests(w)) chest.isOpened = true;
}

TEST(SingleStepTest, StepsStayOnTheBoardAndCrossWallsOnlyAtDoors) {
  GloamholdWorld world(0, 0);
  struct Case {
    GridCoord from, to;
    // True lets the step count a closed door as passable, which the path search relies on for
    // heroes. It never lets a step through a wall without a door.
    bool allowClosed;
    bool expected;
  };
  const Case cases[] = {
      {{2, 7}, {3, 7}, false, true},    // same chamber
      {{2, 7}, {4, 7}, false, false},   // two tiles away
      {{2, 7}, {2, 7}, false, false},   // no step at all
      {{9, 7}, {10, 7}, false, false},  // off the board
      {{0, 0}, {0, -1}, true, false},   // off the board
      {{4, 7}, {5, 7}, false, false},   // door 0 closed
      {{4, 7}, {5, 7}, true, true},     // a hero may open it
      {{5, 7}, {4, 7}, true, true},     // either orientation
      {{4, 6}, {5, 6}, true, false},    // a wall without a door
      {{4, 5}, {4, 4}, true, false},    // a wall without a door
      {{2, 5}, {2, 4}, false, false},   // door 1 closed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(world.canStepAdjacent(c.from, c.to, c.allowClosed), c.expected)
        << c.from.x << "," << c.from.z << " -> " << c.to.x << "," << c.to.z;
  }
  // Door 1 joins (2, 5) and (2, 4). The same step was refused in the last row above, so only the
  // open flag makes the difference.
  Access::doors(world)[1].isOpen = true;
  EXPECT_TRUE(world.canStepAdjacent({2, 5}, {2, 4}, false));
}

TEST(DoorTest, CrossingOpensTheDoorAndRevealsBothChambers) {
  GloamholdWorld world(0, 0);
  // The return value says that a door was opened by this very step, not that the way is free.
  EXPECT_TRUE(world.openDoorIfCrossed({4, 7}, {5, 7}));
  EXPECT_TRUE(world.doors()[0].isOpen);
  EXPECT_EQ(world.revealedChambers(), (std::set<std::int64_t>{0, 1}));
  // Already open: nothing more to open on that wall.
  EXPECT_FALSE(world.openDoorIfCrossed({4, 7}, {5, 7}));
}

TEST(DoorTest, SteppingBesideADoorBreachesItBeforeCrossing) {
  GloamholdWorld world(0, 0);
  // This step stays inside chamber 0 and crosses no wall, but it ends on (2, 5), the tile in front
  // of door 1.
  EXPECT_TRUE(world.openDoorIfCrossed({2, 6}, {2, 5}));
  EXPECT_TRUE(world.doors()[1].isOpen);
  EXPECT_FALSE(world.doors()[0].isOpen);
  // Chamber 2 behind door 1 is revealed although nobody has entered it yet.
  EXPECT_EQ(world.revealedChambers(), (std::set<std::int64_t>{0, 2}));
  EXPECT_FALSE(world.openDoorIfCrossed({1, 6}, {1, 5}));
}

TEST(TargetTest, TargetsNeedRangeLifeVisibilityAndAnOpenWay) {
  struct Case {
    const char* what;
    // Bit n stands for chamber n, so 0b0011 reveals chambers 0 and 1.
    std::uint8_t revealed;
    std::vector<std::int64_t> openDoors;
    GridCoord ranger, foe;
    // Without a value the ranger's own range applies.
    std::optional<std::int64_t> range;
    bool foeAlive;
    bool expected;
  };
  // From (0, 5) to (4, 9) is eight steps, beyond the ranger's own range but within a custom range
  // of 8. The pair (4, 9) and (5, 6) lies nowhere near door 0 on a straight line: one open door
  // between the two chambers is enough, wherever it stands.
  const Case cases[] = {
      {"same chamber in range", 0b0001, {}, {2, 6}, {2, 9}, std::nullopt, true, true},
      {"same chamber out of range", 0b0001, {}, {0, 5}, {4, 9}, std::nullopt, true, false},
      {"custom range reaches further", 0b0001, {}, {0, 5}, {4, 9}, 8, true, true},
      {"dead foe", 0b0001, {}, {2, 6}, {2, 9}, std::nullopt, false, false},
      {"hidden chamber", 0b0001, {0}, {4, 7}, {5, 7}, std::nullopt, true, false},
      {"revealed but the door is shut", 0b0011, {}, {4, 7}, {5, 7}, std::nullopt, true, false},
      {"revealed and the door is open", 0b0011, {0}, {4, 7}, {5, 7}, std::nullopt, true, true},
      {"any open door between the chambers counts", 0b0011, {0}, {4, 9}, {5, 6}, std::nullopt, true, true},
      {"diagonal chambers share no door", 0b1111, {0, 1, 2, 3}, {4, 5}, {5, 4}, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    GloamholdWorld world(0, 0);
    keepOnly(world, {kRanger, kGargoyle, kWyrm});
    Access::setRevealedChambers(world, c.revealed);
    for (std::int64_t d : c.openDoors) Access::doors(world)[static_cast<std::size_t>(d)].isOpen = true;
    place(world, kRanger, c.ranger);
    place(world, kGargoyle, c.foe);
    // Puts the wyrm in the far corner so that it does not become the first target in place of the
    // gargoyle.
    place(world, kWyrm, {9, 0});
    if (!c.foeAlive) gloamtest::kill(world, kGargoyle);
    const auto targets = world.validTargets(kRanger, c.range);
    // The empty check comes first because front() on an empty vector is undefined.
    EXPECT_EQ(!targets.empty() && targets.front() == kGargoyle, c.expected) << c.what;
  }
}

TEST(TargetTest, SidesNeverTargetThemselvesAndHeroesAreAlwaysInPlay) {
  GloamholdWorld world(0, 0);
  // Chamber 2 is hidden, yet its monster may strike a hero who stands beside it.
  place(world, kPaladin, {2, 3});
  const auto monsterTargets = world.validTargets(kGargoyle, std::nullopt);
  EXPECT_EQ(monsterTargets, (std::vector<std::int64_t>{kPaladin}));
  // Heroes never list heroes; the list follows unit order.
  place(world, kSentinel, {2, 8});
  place(world, kWarden, {1, 8});
  Access::setRevealedChambers(world, 0b0001);
  // The sentinel comes before the warden because unit 3 precedes unit 4; distance plays no part in
  // the order.
  EXPECT_EQ(world.validTargets(kMage, std::nullopt), (std::vector<std::int64_t>{kSentinel, kWarden}));
}

TEST(PathSearchTest, RangerStopsWithinThreeAndPaladinStopsAlongside) {
  struct Case {
    std::int64_t hero;
    GridCoord expectedEnd;
  };
  // All three heroes start four tiles from the gargoyle with three steps to spend, enough to reach
  // (3, 7). That the ranger stops at distance 3 and the mage at 2 therefore comes from the
  // distance each keeps, not from running out of steps.
  for (const Case c : {Case{kRanger, {1, 7}}, Case{kPaladin, {3, 7}}, Case{kMage, {2, 7}}}) {
    GloamholdWorld world(0, 0);
    openAllChests(world);
    keepOnly(world, {c.hero, kGargoyle, kWyrm});
    place(world, c.hero, {0, 7});
    place(world, kGargoyle, {4, 7});
    const auto result = world.bfsStepTowardObjective(c.hero, 3);
    EXPECT_TRUE(result.moved);
    EXPECT_EQ(world.units()[static_cast<std::size_t>(c.hero)].coord, c.expectedEnd) << c.hero;
  }
}

TEST(PathSearchTest, EqualRoutesFollowTheNeighbourOrder) {
  GloamholdWorld world(0, 0);
  openAllChests(world);
  keepOnly(world, {kPaladin, kGargoyle, kWyrm});
  place(world, kPaladin, {0, 5});
  place(world, kGargoyle, {1, 7});
  // (1, 6) is two steps away by +x then +z, or by +z then +x: +x is tried first.
  world.bfsStepTowardObjective(kPaladin, 1);
  // One step at a time exposes the tie-break: trying +z first would have led to (0, 6).
  EXPECT_EQ(world.units()[kPaladin].coord, GridCoord(1, 5));
  world.bfsStepTowardObjective(kPaladin, 1);
  EXPECT_EQ(world.units()[kPaladin].coord, GridCoord(1, 6));
  // The second step went along +z, which is the direction of yaw 0.
  EXPECT_FLOAT_EQ(world.units()[kPaladin].worldYaw, 0.0f);
}

TEST(PathSearchTest, HeroesOpenClosedDoorsOnTheirWayAndStopBeforeNewlyWokenFoes) {
  GloamholdWorld world(0, 0);
  openAllChests(world);
  keepOnly(world, {kPaladin, kSentinel, kWyrm});
  place(world, kPaladin, {3, 7});
  // With every chest opened and chamber 1 hidden, the paladin heads for the sanctum corner
  // through door 0; the sentinel beside the door wakes when it opens.
  const auto result = world.bfsStepTowardObjective(kPaladin, 3);
  // The walk goes (3, 7), (4, 7), (5, 7) and uses two of its three steps; waking the sentinel ends
  // it there.
  EXPECT_TRUE(result.moved);
  EXPECT_TRUE(result.breached);
  EXPECT_TRUE(world.doors()[0].isOpen);
  EXPECT_TRUE(world.isChamberRevealed(1));
  EXPECT_EQ(world.units()[kPaladin].coord, GridCoord(5, 7));
  // The chamber is stored with the unit, so it has to change together with the coordinate when the
  // door is crossed.
  EXPECT_EQ(world.units()[kPaladin].chamber, 1);
  EXPECT_NE(world.units()[kPaladin].coord, world.units()[kSentinel].coord);
}

TEST(PathSearchTest, MonstersNeverPassClosedDoors) {
  GloamholdWorld world(0, 0);
  // Reveals both chambers without opening door 0, which leaves the closed door as the only thing
  // between the sentinel and the paladin.
  Access::setRevealedChambers(world, 0b0011);
  keepOnly(world, {kPaladin, kSentinel, kWyrm});
  // Six turns of three steps give ample room to cross, so staying in chamber 1 is not for want of
  // movement.
  for (int turn = 0; turn < 6; ++turn) {
    world.bfsStepTowardObjective(kSentinel, 3);
    EXPECT_EQ(world.units()[kSentinel].chamber, 1) << turn;
  }
  Access::doors(world)[0].isOpen = true;
  for (int turn = 0; turn < 6; ++turn) world.bfsStepTowardObjective(kSentinel, 3);
  EXPECT_EQ(world.units()[kSentinel].chamber, 0);
  // Once the door is open the same number of turns brings the sentinel right up to the paladin.
  EXPECT_LE(world.units()[kSentinel].coord.manhattan(world.units()[kPaladin].coord), 1);
}

TEST(PathSearchTest, MonstersWithoutHeroesStayPut) {
  GloamholdWorld world(3, 0);
  keepOnly(world, {kSentinel, kWyrm});
  const GridCoord before = world.units()[kSentinel].coord;
  // A default result means no move and no breached door.
  EXPECT_EQ(world.bfsStepTowardObjective(kSentinel, 3), GloamholdWorld::PathStepResult{});
  EXPECT_EQ(world.units()[kSentinel].coord, before);
}

TEST(PathSearchTest, HiddenMonstersNeitherBlockNorCount) {
  GloamholdWorld world(0, 0);
  openAllChests(world);
  // Chambers 0 and 1 are in the mask but chamber 3 is not, so the guard placed there counts as
  // hidden even with door 2 open.
  Access::setRevealedChambers(world, 0b0011);
  Access::doors(world)[0].isOpen = true;
  Access::doors(world)[2].isOpen = true;
  keepOnly(world, {kPaladin, kGuard, kWyrm});
  place(world, kPaladin, {7, 7});
  place(world, kGuard, {7, 4});
  world.bfsStepTowardObjective(kPaladin, 3);
  // The three steps (7, 6), (7, 5), (7, 4) end on the very tile the guard holds, so a hidden unit
  // neither occupies its tile nor attracts the hero.
  EXPECT_EQ(world.units()[kPaladin].coord, GridCoord(7, 4));
}

TEST(PathSearchTest, ABlockedFirstTileMovesNothingButStillLoots) {
  GloamholdWorld world(2, 0);
  place(world, kPaladin, {2, 8});
  place(world, kMage, {3, 8});  // stands on the chest's tile
  const std::string before = gloamtest::dump(world);
  // False here does not mean that nothing changed: the paladin cannot step onto the mage's tile,
  // yet he loots the chest from beside it, which is why the dump differs.
  EXPECT_FALSE(world.executeAction(1));
  EXPECT_NE(gloamtest::dump(world), before);
  EXPECT_EQ(world.units()[kPaladin].coord, GridCoord(2, 8));
  EXPECT_TRUE(world.chests()[0].isOpened);
  EXPECT_EQ(world.seats()[0].relicsFound, 1);
  // The attack starts at 5 and the chest adds 1.
  EXPECT_EQ(world.units()[kPaladin].baseAtk, 6);
  EXPECT_EQ(world.remainingAP(), 2);
}

TEST(PathSearchTest, AMoveRipplesTheFloorAtItsEnd) {
  GloamholdWorld world(0, 0);
  world.bfsStepTowardObjective(kPaladin, 1);
  const float2 c = GloamholdWorld::worldXZ(world.units()[kPaladin].coord);
  // The ripple lies on the floor: the second component of the flat position becomes world z, the
  // height is 0, and the last value is the starting radius.
  EXPECT_EQ(world.rippleOriginAndRadius(), (float4{c.x, 0.0f, c.y, 0.2f}));
  EXPECT_FLOAT_EQ(world.rippleAlpha(), 0.85f);
}

TEST(LootTest, ChestRewardsGoToEveryLivingHero) {
  struct Case {
    std::int64_t chest;
    GridCoord stand;
    std::int64_t atkGain;
    std::int64_t heal;
  };
  // Chests 0 and 2 add 1 attack and 2 health, while chest 1 gives 5 health and no attack.
  const Case cases[] = {{0, {3, 7}, 1, 2}, {1, {8, 7}, 0, 5}, {2, {6, 2}, 1, 2}};
  for (const Case& c : cases) {
    GloamholdWorld world(2, 0);
    Access::setRevealedChambers(world, 0b1111);
    place(world, kRanger, c.stand);
    // Health 10 leaves room below the maximum, so the full heal can be measured.
    for (std::int64_t h : {kPaladin, kRanger}) unit(world, h).hp = 10;
    gloamtest::kill(world, kMage);
    const auto used = world.tryLootNearbyChestOrShrine(kRanger);
    // Has to stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(used.has_value()) << c.chest;
    EXPECT_EQ(*used, world.chests()[static_cast<std::size_t>(c.chest)].relicName);
    EXPECT_TRUE(world.chests()[static_cast<std::size_t>(c.chest)].isOpened);
    for (std::int64_t h : {kPaladin, kRanger}) {
      EXPECT_EQ(world.units()[static_cast<std::size_t>(h)].baseAtk, 5 + c.atkGain) << c.chest;
      EXPECT_EQ(world.units()[static_cast<std::size_t>(h)].hp, 10 + c.heal) << c.chest;
    }
    EXPECT_EQ(world.units()[kMage].baseAtk, 5) << "the dead are not rewarded";
    EXPECT_EQ(world.units()[kMage].hp, 0);
    // One chest counts once for the seat, however many heroes it rewarded.
    EXPECT_EQ(world.seats()[0].relicsFound, 1);
    // An opened chest gives nothing more.
    EXPECT_FALSE(world.tryLootNearbyChestOrShrine(kRanger).has_value());
  }
}

TEST(LootTest, HealingNeverExceedsMaximum) {
  GloamholdWorld world(2, 0);
  place(world, kRanger, {8, 7});
  unit(world, kPaladin).hp = 22;
  world.tryLootNearbyChestOrShrine(kRanger);
  // Chest 1 heals 5, and 22 + 5 = 27 is cut to the paladin's maximum of 24.
  EXPECT_EQ(world.units()[kPaladin].hp, 24);
}

TEST(LootTest, ShrineHealsOncePerRoundOnlyOnceItsChamberIsRevealed) {
  GloamholdWorld world(2, 0);
  place(world, kRanger, {1, 3});
  unit(world, kPaladin).hp = 10;
  EXPECT_FALSE(world.tryLootNearbyChestOrShrine(kRanger).has_value());
  // The mask 0b0101 reveals chambers 0 and 2. The ranger has not moved, so only the revealing
  // makes the shrine usable.
  Access::setRevealedChambers(world, 0b0101);
  EXPECT_EQ(world.tryLootNearbyChestOrShrine(kRanger),
            std::optional<std::string>("Starfire Rune Shrine (+6 Party HP)"));
  // 10 + 6 = 16, for the paladin too, although it was the ranger who stood at the shrine.
  EXPECT_EQ(world.units()[kPaladin].hp, 16);
  EXPECT_TRUE(world.shrineUsedThisRound());
  EXPECT_FALSE(world.tryLootNearbyChestOrShrine(kRanger).has_value());
  place(world, kRanger, {3, 2});
  // Clearing the flag leaves distance as the only reason for the refusal that follows.
  Access::setShrineUsed(world, false);
  EXPECT_FALSE(world.tryLootNearbyChestOrShrine(kRanger).has_value()) << "two tiles away";
}

}  // namespace
