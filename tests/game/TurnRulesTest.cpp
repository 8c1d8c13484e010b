// Actions, dice combat, action points, turn order, victory and the world step.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "GloamholdTestSupport.h"

namespace {

using gloamtest::Access;
using gloamtest::keepOnly;
using gloamtest::place;
using gloamtest::settleDice;
using gloamtest::unit;
using Phase = GloamholdWorld::CombatPhase;

// Indices into world.units(), not arbitrary ids: the tests pass them straight to units()[...],
// setActiveUnit and the pending target. Heroes take 0 to 2 and monsters 3 to 7. The order matters,
// because turns pass to the next higher index and a tie between targets goes to the lower one.
constexpr std::int64_t kPaladin = 0, kMage = 1, kRanger = 2, kSentinel = 3, kWarden = 4, kGargoyle = 5,
                       kGuard = 6, kWyrm = 7;

// Dice in the air at `target`, thrown by the active unit, ready to settle on (d1, d2).
void stageSettledThrow(GloamholdWorld& w, std::int64_t attacker, std::int64_t target, std::int64_t bonus,
                       std::int64_t d1, std::int64_t d2) {
  // Sets up by hand the state that beginCombatDiceThrow would leave, with the dice already at rest
  // on chosen faces. A test can then call resolveSettledCombatDice directly, without random draws
  // or physics. No action point is spent here; resolving the throw does that.
  Access::setActiveUnit(w, attacker);
  Access::setPhase(w, Phase::rollingAttackDice);
  Access::setPendingTarget(w, target, bonus);
  settleDice(w, d1, d2);
}

// Damage is (d1 + d2) / 4 in integer division, plus 2 if either die shows a 6, plus attack and
// skill bonus, minus the target's armour, and never less than 2. The hit also wears one point off
// the armour, which stops at 0.
TEST(DiceCombatTest, DamageArithmetic) {
  struct Case {
    std::int64_t attacker, target;
    std::int64_t d1, d2;
    std::int64_t attack, armor, bonus;
    std::int64_t damage, armorAfter;
    // True when at least one die shows a 6. It also selects the banner prefix, the sound cue and
    // the stronger camera shake checked below.
    bool critical;
  };
  const Case cases[] = {
      {kPaladin, kWarden, 3, 6, 5, 1, 0, 8, 0, true},  // (3 + 6) / 4 = 2, +2 critical, +5 attack, -1 armour
      {kSentinel, kPaladin, 1, 1, 3, 2, 0, 2, 1, false},  // total 3 - 2 = 1, raised to the minimum of 2
      {kRanger, kWarden, 2, 2, 5, 0, 3, 9, 0, false},     // skill bonus adds in
      {kMage, kWarden, 6, 6, 5, 0, 2, 12, 0, true},       // 3 + 2 + 5 + 2
      {kPaladin, kWyrm, 5, 5, 5, 1, 0, 6, 0, false},      // the boss's standing armour
  };
  for (const Case& c : cases) {
    GloamholdWorld world(3, 0);
    unit(world, c.attacker).baseAtk = c.attack;
    unit(world, c.target).armorBonus = c.armor;
    // More than the largest hit in the table, 12, so every target survives. A kill would change
    // the banner, and killing the boss would finish the match instead of returning to
    // tacticalReady.
    unit(world, c.target).hp = 30;
    stageSettledThrow(world, c.attacker, c.target, c.bonus, c.d1, c.d2);
    world.resolveSettledCombatDice();
    EXPECT_EQ(world.units()[static_cast<std::size_t>(c.target)].hp, 30 - c.damage) << c.d1 << "," << c.d2;
    EXPECT_EQ(world.units()[static_cast<std::size_t>(c.target)].armorBonus, c.armorAfter);
    EXPECT_EQ(world.bannerHeadline().starts_with("CRITICAL 6! "), c.critical);
    // The display shows the higher of the two dice, so a throw of 3 and 6 shows 6.
    EXPECT_EQ(world.lastDieFaceDisplay(), std::max(c.d1, c.d2));
    EXPECT_EQ(world.lastSoundCueKind(), c.critical ? 2 : 3);
    EXPECT_FLOAT_EQ(world.cameraTrauma(), c.critical ? 0.42f : 0.2f);
    EXPECT_EQ(world.phase(), Phase::tacticalReady);
    // A throw costs one of the turn's two points, and it is taken when the dice are resolved.
    EXPECT_EQ(world.remainingAP(), 1);
  }
}

TEST(DiceCombatTest, BannersTellTheHitAndTheKill) {
  GloamholdWorld world(3, 0);
  // A 3 and a 6 give 2 + 2 + 5 = 9 against an unarmoured warden, which leaves 1 of its 10 hit
  // points for the second throw to finish.
  stageSettledThrow(world, kPaladin, kWarden, 0, 3, 6);
  world.resolveSettledCombatDice();
  EXPECT_EQ(world.bannerHeadline(), "CRITICAL 6! Sunblade Paladin Dealt 9 DMG to Crypt Warden (1/10 HP)");
  EXPECT_EQ(world.bannerSubline(), "Rolled [3, 6] · 1 AP Left");

  // The same world is staged again, so the paladin throws with its one remaining point. The faces
  // 2 and 1 add 3 / 4 = 0, leaving the attack of 5, more than the single hit point left.
  stageSettledThrow(world, kPaladin, kWarden, 0, 2, 1);
  world.resolveSettledCombatDice();
  EXPECT_EQ(world.bannerHeadline(), "Sunblade Paladin Vanquished Crypt Warden (5 DMG)!");
  EXPECT_EQ(world.seats()[0].foesSlain, 1);
  // The paladin's two points are spent, so the next unit in play has the turn and the subline
  // announces it.
  EXPECT_EQ(world.activeUnitIndex(), kMage);
  EXPECT_EQ(world.bannerSubline(), "Starfire Mage Activated (2 AP · 18/18 HP)");
}

// A target can be dead, or missing altogether, by the time the dice settle. Resolving must still
// spend the point and leave the rolling phase, or the turn could not go on, but it plays no hit
// sound.
TEST(DiceCombatTest, AGoneTargetOnlySpendsAPoint) {
  GloamholdWorld world(3, 0);
  stageSettledThrow(world, kPaladin, kWarden, 0, 6, 6);
  gloamtest::kill(world, kWarden);
  const std::int64_t cues = world.soundCueCounter();
  world.resolveSettledCombatDice();
  EXPECT_EQ(world.remainingAP(), 1);
  EXPECT_EQ(world.soundCueCounter(), cues);
  EXPECT_EQ(world.phase(), Phase::tacticalReady);
  // The first resolve went back to tacticalReady, so the phase is staged again for the case with
  // no target at all. This takes the paladin's second point, and the turn passes to the mage.
  Access::setPhase(world, Phase::rollingAttackDice);
  Access::setPendingTarget(world, std::nullopt, 0);
  world.resolveSettledCombatDice();
  EXPECT_EQ(world.activeUnitIndex(), kMage);
}

TEST(DiceCombatTest, AThrowTakesFourteenDrawsAndLaunchesFromThem) {
  GloamholdWorld world(3, 99);
  // A second world with the same mode and seed has the same generator state. Drawing from it gives
  // the numbers that the throw in the first world will consume.
  GloamholdWorld reference(3, 99);
  std::vector<float> r;
  for (int i = 0; i < 14; ++i) r.push_back(reference.nextFloat01());

  world.beginCombatDiceThrow(kWarden, 1);
  // Equal generator states prove that the throw used exactly fourteen draws. One more or one fewer
  // would shift every later random result of a seeded match.
  EXPECT_EQ(world.rngState(), reference.rngState());
  EXPECT_EQ(world.phase(), Phase::rollingAttackDice);
  EXPECT_EQ(world.pendingTargetUnitIndex(), std::optional<std::int64_t>(kWarden));
  EXPECT_EQ(world.pendingSkillBonusDmg(), 1);
  for (std::size_t i = 0; i < 2; ++i) {
    const VistrelDieBody& die = world.dice()[i];
    // Each die takes seven consecutive draws: two for sideways velocity, then size and sign of the
    // x spin, the y spin, and size and sign of the z spin. The second die starts at r[7]. Changing
    // the order changes the launch even though the count stays the same.
    const float* d = &r[7 * i];
    EXPECT_FALSE(die.isSettled);
    EXPECT_EQ(die.position, (float3{i == 0 ? -11.05f : -9.35f, 4.2f + 0.5f * static_cast<float>(i), 8.4f}));
    EXPECT_EQ(die.velocity, (float3{(d[0] - 0.5f) * 3.6f, -4.4f, (d[1] - 0.5f) * 3.6f}));
    // The sign has a draw of its own because the size never falls below 7. With d[2] = 0.5 the x
    // spin is 14, and d[3] = 0.2 makes it -14, so a die always tumbles about both horizontal axes.
    const float sx = d[3] < 0.5f ? -1.0f : 1.0f;
    const float sz = d[6] < 0.5f ? -1.0f : 1.0f;
    EXPECT_EQ(die.angularVelocity,
              (float3{sx * (d[2] * 14.0f + 7.0f), d[4] * 12.0f + 6.0f, sz * (d[5] * 14.0f + 7.0f)}));
  }
  EXPECT_EQ(world.lastSoundCueKind(), 0);
  EXPECT_EQ(world.bannerHeadline(), "Sunblade Paladin Strikes Crypt Warden — Rolling Combat Dice!");
  // The thrower turns to face its target.
  const float2 a = GloamholdWorld::worldXZ(world.units()[kPaladin].coord);
  // The y member of this float2 holds the world z coordinate. Passing x first to atan2 makes yaw 0
  // face along +z, with positive yaw turning towards +x.
  const float2 t = GloamholdWorld::worldXZ(world.units()[kWarden].coord);
  EXPECT_FLOAT_EQ(world.units()[kPaladin].worldYaw, std::atan2(t.x - a.x, t.y - a.y));
}

TEST(DiceCombatTest, ThrownDiceSettleAndResolveInTheWorldStep) {
  GloamholdWorld world(3, 1234);
  // The largest possible hit here is 3 + 2 + 5 = 10, which would kill a warden on its usual 10 hit
  // points. With 30 the exact damage can be read back.
  unit(world, kWarden).hp = 30;
  world.beginCombatDiceThrow(kWarden, 0);
  int steps = 0;
  // The limit of 240 steps is four simulated seconds. It turns dice that never settle into a
  // failed assertion instead of an endless loop.
  while (world.phase() == Phase::rollingAttackDice && steps < 240) {
    world.step(1.0f / 60.0f);
    ++steps;
  }
  ASSERT_EQ(world.phase(), Phase::tacticalReady) << "dice did not settle";
  const std::int64_t d1 = world.dice()[0].settledValue, d2 = world.dice()[1].settledValue;
  EXPECT_TRUE(d1 >= 1 && d1 <= 6 && d2 >= 1 && d2 <= 6);
  const bool critical = d1 == 6 || d2 == 6;
  // The faces come from the physics, so the expected damage is worked out from whatever landed.
  // Faces 4 and 6 would give 2 + 2 + 5 = 9 and leave 21.
  EXPECT_EQ(world.units()[kWarden].hp,
            30 - std::max<std::int64_t>(2, (d1 + d2) / 4 + (critical ? 2 : 0) + 5));
}

// The primary action throws at the target in reach with the fewest hit points, and a tie goes to
// the lower unit index. At 10 and 10 the sentinel is chosen, at 10 and 4 the warden.
TEST(TargetChoiceTest, TheWeakestTargetAndThenTheEarliest) {
  struct Case {
    std::int64_t sentinelHP, wardenHP;
    std::int64_t expected;
  };
  for (const Case c : {Case{10, 10, kSentinel}, Case{10, 4, kWarden}, Case{3, 4, kSentinel}}) {
    GloamholdWorld world(2, 0);
    // The chamber mask has one bit per chamber, bit 0 for chamber 0. Both monsters are placed
    // inside the open chamber, so neither is ruled out as hidden.
    Access::setRevealedChambers(world, 0b0001);
    place(world, kSentinel, {3, 7});
    place(world, kWarden, {2, 8});
    unit(world, kSentinel).hp = c.sentinelHP;
    unit(world, kWarden).hp = c.wardenHP;
    ASSERT_TRUE(world.executeAction(0));
    EXPECT_EQ(world.pendingTargetUnitIndex(), std::optional<std::int64_t>(c.expected));
    EXPECT_EQ(world.pendingSkillBonusDmg(), 0);
  }
}

TEST(PrimaryActionTest, AdvancesThenGuardsWhenItCannotMove) {
  GloamholdWorld world(2, 0);
  ASSERT_TRUE(world.executeAction(0));
  EXPECT_EQ(world.lastSoundCueKind(), 1);
  EXPECT_EQ(world.remainingAP(), 1);
  EXPECT_TRUE(world.bannerHeadline().starts_with("Sunblade Paladin "));

  // A paladin boxed in by its own party guards instead.
  GloamholdWorld boxed(2, 0);
  // A closed chest could give the paladin something else to do than guard, so all are opened
  // first.
  for (auto& chest : Access::chests(boxed)) chest.isOpened = true;
  place(boxed, kPaladin, {0, 9});
  place(boxed, kMage, {1, 9});
  place(boxed, kRanger, {0, 8});
  ASSERT_TRUE(boxed.executeAction(0));
  EXPECT_EQ(boxed.bannerHeadline(), "Sunblade Paladin Raised Guard (+2 Armor)");
  EXPECT_EQ(boxed.units()[kPaladin].armorBonus, 2);
  // Guarding ends the turn at once, whereas the advance above cost one point and left the paladin
  // active.
  EXPECT_EQ(boxed.activeUnitIndex(), kMage);
}

// For a seat that is not human, the primary action prefers a skill that is off cooldown to a plain
// throw. The bonus of 3 and the cooldown of 2 show that the skill was used; the plain throw in
// TargetChoiceTest carries a bonus of 0.
TEST(PrimaryActionTest, AHeroOfAnAISeatUsesItsReadySkill) {
  GloamholdWorld world(2, 0);
  Access::seats(world)[0].isHuman = false;
  Access::setActiveUnit(world, kRanger);
  place(world, kSentinel, {2, 9});
  Access::setRevealedChambers(world, 0b0011);
  ASSERT_TRUE(world.executeAction(0));
  EXPECT_EQ(world.units()[kRanger].skillCooldown, 2);
  EXPECT_EQ(world.pendingSkillBonusDmg(), 3);
}

TEST(MoveActionTest, BreachingAndLootingWriteTheBanners) {
  GloamholdWorld world(2, 0);
  place(world, kPaladin, {4, 8});
  for (auto& chest : Access::chests(world)) chest.isOpened = true;
  // With nothing in sight the paladin heads for the sanctum through door 0; stepping onto (4, 7)
  // breaches it, and the sentinel it wakes stops the walk on the far side.
  ASSERT_TRUE(world.executeAction(1));
  EXPECT_EQ(world.bannerHeadline(), "Sunblade Paladin Unsealed a New Dungeon Chamber!");
  EXPECT_EQ(world.units()[kPaladin].coord, GridCoord(5, 7));
  EXPECT_EQ(world.lastSoundCueKind(), 2);
  EXPECT_EQ(world.remainingAP(), 1);

  // The chests stay closed in this world, so the paladin walks to one. The headline reports the
  // move, and the relic found at its end takes the subline.
  GloamholdWorld looter(2, 0);
  place(looter, kPaladin, {3, 6});
  ASSERT_TRUE(looter.executeAction(1));
  EXPECT_EQ(looter.bannerHeadline(), "Sunblade Paladin Repositioned (3 Tiles)");
  EXPECT_EQ(looter.bannerSubline(), "Relic Unlocked: Sunforged Gauntlets (+1 Party ATK)");
}

TEST(SkillTest, SunbladeAegisWithoutTargetsShieldsAndHealsTheParty) {
  GloamholdWorld world(2, 0);
  unit(world, kMage).hp = 10;
  // The ranger is 2 short of its maximum, so the heal of 5 stops at 20, while the mage gets the
  // full 5 and reaches 15.
  unit(world, kRanger).hp = 18;
  ASSERT_TRUE(world.executeAction(2));
  EXPECT_EQ(world.units()[kMage].hp, 15);
  EXPECT_EQ(world.units()[kRanger].hp, 20);
  for (std::int64_t h : {kPaladin, kMage, kRanger})
    EXPECT_EQ(world.units()[static_cast<std::size_t>(h)].armorBonus, 1);
  EXPECT_EQ(world.units()[kPaladin].skillCooldown, 2);
  EXPECT_EQ(world.bannerHeadline(), "Sunblade Paladin Cast Sunblade Aegis (+5 Party HP)!");
  EXPECT_EQ(world.lastSoundCueKind(), 2);
  EXPECT_EQ(world.remainingAP(), 1);
  // A point is still left, so the refusal can only come from the cooldown that the first cast set.
  EXPECT_FALSE(world.executeAction(2)) << "cooling down";
}

TEST(SkillTest, SunbladeAegisWithATargetAlsoThrows) {
  GloamholdWorld world(2, 0);
  place(world, kSentinel, {2, 9});
  Access::setRevealedChambers(world, 0b0011);
  const std::int64_t cues = world.soundCueCounter();
  ASSERT_TRUE(world.executeAction(2));
  // The cast and the throw each play a cue. The throw's cue, kind 0, comes second and is the one
  // left as the last.
  EXPECT_EQ(world.soundCueCounter(), cues + 2);
  EXPECT_EQ(world.lastSoundCueKind(), 0);
  EXPECT_EQ(world.pendingTargetUnitIndex(), std::optional<std::int64_t>(kSentinel));
  EXPECT_EQ(world.pendingSkillBonusDmg(), 2);
  // Both points remain because the cast has turned into a throw, and the point is taken when the
  // dice are resolved. Charging here as well would make the skill cost two.
  EXPECT_EQ(world.remainingAP(), 2);
}

// The skill throws dice at its first target and takes 5 hit points from the second at once. Both
// start with 10, so the lower index makes the sentinel the first target; it keeps its 10 until the
// dice land.
TEST(SkillTest, ChainStarboltHitsTheSecondTargetDirectly) {
  GloamholdWorld world(2, 0);
  Access::setActiveUnit(world, kMage);
  Access::setRevealedChambers(world, 0b0011);
  place(world, kSentinel, {1, 9});
  place(world, kWarden, {3, 7});
  ASSERT_TRUE(world.executeAction(2));
  EXPECT_EQ(world.units()[kWarden].hp, 5);
  EXPECT_EQ(world.units()[kSentinel].hp, 10);
  EXPECT_EQ(world.pendingTargetUnitIndex(), std::optional<std::int64_t>(kSentinel));
  EXPECT_EQ(world.pendingSkillBonusDmg(), 2);
  EXPECT_FLOAT_EQ(world.rippleAlpha(), 1.0f);
}

TEST(SkillTest, SkillsWithoutTargetsAreRefused) {
  for (std::int64_t who : {kMage, kRanger, kGargoyle}) {
    GloamholdWorld world(2, 0);
    Access::setActiveUnit(world, who);
    // With every chamber open, a refusal cannot be put down to monsters or heroes hidden behind
    // sealed doors. The paladin is not in the list because its skill also works without a target.
    Access::setRevealedChambers(world, 0b1111);
    const std::string before = gloamtest::dump(world);
    EXPECT_FALSE(world.executeAction(2)) << who;
    EXPECT_EQ(gloamtest::dump(world), before);
  }
}

TEST(SkillTest, MonsterSkillsReachOneFurther) {
  GloamholdWorld world(2, 0);
  // Bits 0 and 2 open the heroes' first chamber and the gargoyle's, so both units are in play.
  Access::setRevealedChambers(world, 0b0101);
  Access::setActiveUnit(world, kGargoyle);
  place(world, kRanger, {0, 1});
  ASSERT_TRUE(world.executeAction(2));  // three tiles: range 2 + 1
  EXPECT_EQ(world.pendingTargetUnitIndex(), std::optional<std::int64_t>(kRanger));
  EXPECT_EQ(world.pendingSkillBonusDmg(), 2);
  EXPECT_EQ(world.units()[kGargoyle].skillCooldown, 2);
}

TEST(LootActionTest, ActivatesTheShrine) {
  GloamholdWorld world(2, 0);
  Access::setRevealedChambers(world, 0b0101);
  Access::setActiveUnit(world, kRanger);
  place(world, kRanger, {1, 3});
  ASSERT_TRUE(world.executeAction(3));
  EXPECT_EQ(world.bannerHeadline(), "Emerald Ranger Activated Starfire Rune Shrine (+6 Party HP)!");
  EXPECT_EQ(world.lastSoundCueKind(), 2);
  EXPECT_EQ(world.remainingAP(), 1);
  const std::string before = gloamtest::dump(world);
  // The shrine works once per round, so the second try is refused although the ranger has a point
  // left. The equal dumps show that the refusal costs neither that point nor a sound cue.
  EXPECT_FALSE(world.executeAction(3));
  EXPECT_EQ(gloamtest::dump(world), before);
}

// Callers rely on a false result meaning that nothing happened. Every way to be refused is staged
// here, and the full state dump must be the same before and after.
TEST(RefusalTest, RefusedActionsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(GloamholdWorld&)> stage;
    std::int64_t action;
  };
  const std::vector<Case> cases = {
      {"unknown action", [](GloamholdWorld&) {}, 9},
      {"negative action", [](GloamholdWorld&) {}, -1},
      {"dice in the air", [](GloamholdWorld& w) { Access::setPhase(w, Phase::rollingAttackDice); }, 0},
      {"match decided",
       [](GloamholdWorld& w) {
         // Killing the boss does not end the match by itself; the victory check has to run to set
         // the finished phase that blocks further actions.
         gloamtest::kill(w, kWyrm);
         w.checkExpeditionVictoryOrDefeat();
       },
       0},
      {"no active unit", [](GloamholdWorld& w) { Access::setActiveUnit(w, 8); }, 4},
      {"negative active unit", [](GloamholdWorld& w) { Access::setActiveUnit(w, -1); }, 0},
      {"skill cooling down", [](GloamholdWorld& w) { unit(w, kPaladin).skillCooldown = 1; }, 2},
      {"nothing to loot", [](GloamholdWorld&) {}, 3},
  };
  for (const Case& c : cases) {
    GloamholdWorld world(0, 0);
    c.stage(world);
    // Taken after staging, so that only changes made by the refused action itself can show up as a
    // difference.
    const std::string before = gloamtest::dump(world);
    EXPECT_FALSE(world.executeAction(c.action)) << c.what;
    EXPECT_EQ(gloamtest::dump(world), before) << c.what;
  }
}

TEST(TurnOrderTest, GuardSpendsEveryPointAndPassesTheTurn) {
  GloamholdWorld world(0, 0);
  ASSERT_TRUE(world.executeAction(4));
  EXPECT_EQ(world.units()[kPaladin].armorBonus, 2);
  EXPECT_EQ(world.lastSoundCueKind(), 1);
  EXPECT_EQ(world.activeUnitIndex(), kMage);
  EXPECT_EQ(world.remainingAP(), 2);
  EXPECT_EQ(world.bannerSubline(), "Starfire Mage Activated (2 AP · 18/18 HP)");
  // Hidden monsters are skipped: after the three heroes the paladin's turn comes round again.
  ASSERT_TRUE(world.executeAction(4));
  ASSERT_TRUE(world.executeAction(4));
  EXPECT_EQ(world.activeUnitIndex(), kPaladin);
  // Passing the end of the unit list starts the new round. The guard's armour of 2 lasts through
  // the others' turns and is reset when the paladin's next turn begins.
  EXPECT_EQ(world.roundNumber(), 2);
  EXPECT_EQ(world.units()[kPaladin].armorBonus, 1) << "the paladin's standing armour";
}

// From the gargoyle at 5 the search skips the hidden units 6 and 7, wraps, skips the dead paladin
// at 0 and stops at the mage. However many units it skips, the wrap counts as one round.
TEST(TurnOrderTest, WrappingOverHiddenAndDeadUnitsStartsOneRound) {
  GloamholdWorld world(0, 0);
  Access::setRevealedChambers(world, 0b0101);  // units 6 and 7 stay hidden in chamber 3
  gloamtest::kill(world, kPaladin);
  unit(world, kMage).skillCooldown = 2;
  unit(world, kSentinel).skillCooldown = 1;
  Access::setShrineUsed(world, true);
  Access::setActiveUnit(world, kGargoyle);
  Access::setRemainingAP(world, 1);
  world.consumeAPAndAdvanceIfNeeded(1);
  EXPECT_EQ(world.activeUnitIndex(), kMage);
  EXPECT_EQ(world.roundNumber(), 2);
  EXPECT_EQ(world.units()[kMage].skillCooldown, 1);
  // The new round lowers cooldowns for units that do not have the turn as well, here from 1 to 0
  // for the sentinel and from 2 to 1 for the mage.
  EXPECT_EQ(world.units()[kSentinel].skillCooldown, 0);
  EXPECT_FALSE(world.shrineUsedThisRound());
  EXPECT_EQ(world.remainingAP(), 2);
}

TEST(TurnOrderTest, TheOnlyUnitInPlayTakesAFreshTurnAndItsRoundsAdvance) {
  // Unit 0 alone is the case a scan for lower indices never notices.
  for (std::int64_t only : {kPaladin, kRanger}) {
    GloamholdWorld world(0, 0);
    keepOnly(world, {only, kWyrm});  // the boss lives on, hidden in its sanctum
    Access::setActiveUnit(world, only);
    unit(world, only).skillCooldown = 2;
    Access::setShrineUsed(world, true);
    // Spending both points sends the search all the way round to the unit it started from. That
    // still has to count as a new round, or cooldowns and the shrine would never come back for a
    // lone survivor.
    world.consumeAPAndAdvanceIfNeeded(2);
    EXPECT_EQ(world.activeUnitIndex(), only);
    EXPECT_EQ(world.remainingAP(), 2);
    EXPECT_EQ(world.roundNumber(), 2) << only;
    EXPECT_EQ(world.units()[static_cast<std::size_t>(only)].skillCooldown, 1) << only;
    EXPECT_FALSE(world.shrineUsedThisRound()) << only;
  }
}

TEST(TurnOrderTest, APointLeftKeepsTheTurn) {
  GloamholdWorld world(0, 0);
  world.consumeAPAndAdvanceIfNeeded(1);
  EXPECT_EQ(world.activeUnitIndex(), kPaladin);
  EXPECT_EQ(world.remainingAP(), 1);
}

// The boss is checked first, so a match in which both sides have fallen counts as won by the
// heroes. The mode picks the wording: 0 names both players, 2 and 3 give the round, and only 1
// credits a defeat to a player.
TEST(VictoryTest, VictoryIsJudgedBeforeDefeat) {
  struct Case {
    std::int64_t mode;
    bool bossDead, heroesDead;
    // Empty means undecided. Such a case has a null text, and its cue is not compared; the test
    // checks instead that no cue was played.
    std::optional<bool> heroesWon;
    const char* text;
    std::int64_t cue;
  };
  const Case cases[] = {
      {0, true, true, true, "Player 1 & Player 2 Slayed the Cinder Wyrm Together!", 2},
      {0, true, false, true, "Player 1 & Player 2 Slayed the Cinder Wyrm Together!", 2},
      {2, true, true, true, "Heroes Vanquished the Cinder Wyrm in Round 4!", 2},
      {3, true, false, true, "Heroes Vanquished the Cinder Wyrm in Round 4!", 2},
      {1, false, true, false, "Player 2 (Dungeon Overlord) Conquered the Heroes!", 3},
      {0, false, true, false, "The Cinder Wyrm Held the Sanctum — Rally & Rematch!", 3},
      {2, false, true, false, "The Cinder Wyrm Held the Sanctum — Rally & Rematch!", 3},
      {3, false, true, false, "The Cinder Wyrm Held the Sanctum — Rally & Rematch!", 3},
      {2, false, false, std::nullopt, nullptr, -1},
  };
  for (const Case& c : cases) {
    GloamholdWorld world(c.mode, 0);
    // Any round other than the first will do: it shows that the victory text reads the current
    // round number.
    Access::setRound(world, 4);
    if (c.bossDead) gloamtest::kill(world, kWyrm);
    if (c.heroesDead) {
      for (std::int64_t h : {kPaladin, kMage, kRanger}) gloamtest::kill(world, h);
    }
    const std::int64_t cues = world.soundCueCounter();
    world.checkExpeditionVictoryOrDefeat();
    EXPECT_EQ(world.heroesWon(), c.heroesWon) << c.mode;
    if (c.text == nullptr) {
      EXPECT_FALSE(world.winnerText().has_value());
      EXPECT_EQ(world.soundCueCounter(), cues);
      EXPECT_EQ(world.phase(), Phase::tacticalReady);
    } else {
      EXPECT_EQ(world.winnerText(), std::optional<std::string>(c.text));
      EXPECT_EQ(world.phase(), Phase::finished);
      EXPECT_EQ(world.lastSoundCueKind(), c.cue);
      EXPECT_FALSE(world.executeAction(0));
    }
  }
}

// A blow that kills the boss stops the turn there: the point is not charged and the turn does not
// pass on. The victory cue, kind 2, also replaces the ordinary hit's kind 3. The faces 2 and 2
// deal 1 + 5 = 6 against 3 hit points.
TEST(VictoryTest, TheKillingBlowDecidesTheMatchWithoutSpendingAPoint) {
  GloamholdWorld world(3, 0);
  unit(world, kWyrm).hp = 3;
  unit(world, kWyrm).armorBonus = 0;
  stageSettledThrow(world, kPaladin, kWyrm, 0, 2, 2);
  world.resolveSettledCombatDice();
  EXPECT_EQ(world.winnerText(), std::optional<std::string>("Heroes Vanquished the Cinder Wyrm in Round 1!"));
  EXPECT_EQ(world.remainingAP(), 2);
  EXPECT_EQ(world.phase(), Phase::finished);
  EXPECT_EQ(world.lastSoundCueKind(), 2);
}

// A step is held between 0.0001 and 0.05 seconds, so a long stall cannot make the world jump, and
// zero, negative or NaN input still moves time forward. At 0.05 the trauma falls from 0.42 to
// 0.345 and the ripple radius grows from 0.2 to 0.675.
TEST(WorldStepTest, ClampsTheStepAndFadesRippleAndTrauma) {
  struct Case {
    float dt;
    float applied;
  };
  for (const Case c : {Case{1.0f, 0.05f}, Case{0.0f, 0.0001f}, Case{-3.0f, 0.0001f}, Case{NAN, 0.0001f},
                       Case{0.02f, 0.02f}}) {
    GloamholdWorld world(0, 0);
    Access::setCameraTrauma(world, 0.42f);
    Access::setRipple(world, {1.0f, 0.0f, 2.0f, 0.2f}, 0.85f);
    const float before = world.elapsedSeconds();
    world.step(c.dt);
    EXPECT_FLOAT_EQ(world.elapsedSeconds() - before, c.applied) << c.dt;
    EXPECT_FLOAT_EQ(world.cameraTrauma(), 0.42f - 1.5f * c.applied);
    EXPECT_FLOAT_EQ(world.rippleOriginAndRadius().w, 0.2f + 9.5f * c.applied);
    EXPECT_FLOAT_EQ(world.rippleAlpha(), 0.85f - 0.85f * c.applied);
  }
  GloamholdWorld world(0, 0);
  Access::setRipple(world, {1.0f, 0.0f, 2.0f, 3.0f}, 0.0005f);
  world.step(0.016f);
  // A ripple that has faded out is marked by a radius of -1, so it no longer counts as a ring of
  // any size.
  EXPECT_EQ(world.rippleOriginAndRadius().w, -1.0f);
  // A further 1.5 simulated seconds must leave the trauma at exactly zero, not below it.
  for (int i = 0; i < 30; ++i) world.step(0.05f);
  EXPECT_EQ(world.cameraTrauma(), 0.0f);
}

// One simulated turn also steps the world until any dice it threw have been resolved, so a caller
// never sees a throw in progress between turns. Once the match is decided the call changes
// nothing, which lets a loop run past the end harmlessly.
TEST(SimulatedTurnTest, APlayedTurnEndsWithTheDiceAtRest) {
  GloamholdWorld world(3, 7);
  for (int turn = 0; turn < 30 && !world.winnerText().has_value(); ++turn) {
    world.stepSimulatedPlaytestTurn();
    EXPECT_NE(world.phase(), Phase::rollingAttackDice) << turn;
  }
  GloamholdWorld decided(3, 7);
  gloamtest::kill(decided, kWyrm);
  decided.checkExpeditionVictoryOrDefeat();
  const std::string before = gloamtest::dump(decided);
  decided.stepSimulatedPlaytestTurn();
  EXPECT_EQ(gloamtest::dump(decided), before);
}

}  // namespace
