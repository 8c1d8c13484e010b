// Actions, dice combat, action points, turns, victory and the world step.

#include <algorithm>
#include <cmath>
#include <string>

#include "game/GloamholdModes.h"
#include "game/GloamholdWorld.h"

namespace {

enum ActionID : std::int64_t { kPrimary = 0, kMove = 1, kSkill = 2, kLoot = 3, kGuard = 4 };

enum CueKind : std::int64_t { kCueDice = 0, kCueMove = 1, kCueTriumph = 2, kCueHit = 3 };

// Cooldowns drop by one at each round start, so a skill used in round 3 stands at 1 in round 4 and
// is ready in round 5.
constexpr std::int64_t kSkillCooldownRounds = 2;
// At 1/60 second a step this gives a throw 4 seconds per simulated turn. A throw still rolling
// then is left as it is, and the next call goes on stepping it.
constexpr int kMaxDiceStepsPerTurn = 240;
constexpr float kSimulatedFrameSec = 1.0f / 60.0f;
// A minute of tray time: far more than any throw takes to settle.
constexpr int kMaxFinishSubSteps = 3600;

// Both step() and finishRollingDice() pass these tray values. They must stay common to both, or
// the two ways of finishing a throw could reach different faces.
const float3 kTrayCenter{-10.2f, 0.0f, 8.4f};
const float2 kTrayHalfExtents{2.4f, 2.4f};
constexpr float kTrayFloorY = 0.05f;

}  // namespace

// The counter rises with each cue, so two cues of the same kind in a row can still be told apart
// by a reader that compares it.
void GloamholdWorld::raiseCue(std::int64_t kind) {
  soundCueCounter_ += 1;
  lastSoundCueKind_ = kind;
}

// The fourth component is the radius. From 0.2 it grows by 9.5 a second in step() while alpha
// fades by 0.85 a second, so a ripple started at alpha 1 lasts about 1.2 seconds.
void GloamholdWorld::restartRipple(const GridCoord& tile, float alpha) {
  const float2 centre = worldXZ(tile);
  rippleOriginAndRadius_ = {centre.x, 0.0f, centre.y, 0.2f};
  rippleAlpha_ = alpha;
}

// The y of a float2 from worldXZ holds world z, so yaw 0 faces +z and a quarter turn faces +x. A
// target two tiles along +x gives atan2(positive, 0), which is pi/2.
void GloamholdWorld::turnToward(GloamholdUnit& unit, const GridCoord& tile) const {
  const float2 from = worldXZ(unit.coord);
  const float2 to = worldXZ(tile);
  unit.worldYaw = std::atan2(to.x - from.x, to.y - from.y);
}

// --- actions ------------------------------------------------------------------------------------

bool GloamholdWorld::executeAction(std::int64_t actionID) {
  // Refusing actions while dice roll protects the pending target and bonus, which a second throw
  // would overwrite before the first was resolved.
  if (winnerText_.has_value() || phase_ != CombatPhase::tacticalReady ||
      !isValidUnitIndex(activeUnitIndex_)) {
    return false;
  }
  switch (actionID) {
    case kPrimary:
      return performPrimary();
    case kMove:
      return performMove();
    case kSkill:
      return performSkill();
    case kLoot:
      return performLoot();
    case kGuard:
      return performGuard();
    default:
      return false;
  }
}

// Chooses for the active unit in a fixed order: skill, plain attack, walk, then guard. Guard
// cannot be refused, so a unit with no target and no path still uses up its activation and the
// turn order moves on.
bool GloamholdWorld::performPrimary() {
  const GloamholdUnit& unit = units_[static_cast<std::size_t>(activeUnitIndex_)];
  const bool seatIsHuman =
      isValidSeatIndex(unit.controllerSeat) && seats_[static_cast<std::size_t>(unit.controllerSeat)].isHuman;
  // Range plus one equals the reach performSkill tests for each hero: 1 + 1 = 2, 3 + 1 = 4 and 4 +
  // 1 = 5. Change one side and the other must follow, or performSkill may refuse and this action
  // returns false instead of attacking. Heroes of a human seat skip this branch, so their skill
  // waits for its own action.
  if (unit.isHero && unit.skillCooldown == 0 && !seatIsHuman &&
      !validTargets(activeUnitIndex_, unit.attackRange + 1).empty()) {
    return performSkill();
  }

  const std::vector<std::int64_t> targets = validTargets(activeUnitIndex_, std::nullopt);
  if (!targets.empty()) {
    // The weakest target; among equal hit points the earliest in unit order.
    std::int64_t chosen = targets.front();
    for (std::int64_t t : targets) {
      if (units_[static_cast<std::size_t>(t)].hp < units_[static_cast<std::size_t>(chosen)].hp) chosen = t;
    }
    beginCombatDiceThrow(chosen, 0);
    return true;
  }

  const PathStepResult walk = bfsStepTowardObjective(activeUnitIndex_, 3);
  if (walk.moved) {
    const std::string& name = units_[static_cast<std::size_t>(activeUnitIndex_)].name;
    // The cue depends on the breach alone, while the banner prefers loot. A walk that does both
    // plays the triumph cue and names the relic.
    raiseCue(walk.breached ? kCueTriumph : kCueMove);
    if (walk.looted.has_value()) {
      bannerHeadline_ = name + " Claimed " + *walk.looted + "!";
    } else if (walk.breached) {
      bannerHeadline_ = name + " Breached a Brass Keep Door!";
    } else {
      bannerHeadline_ = name + " Advanced Across the Flagstones";
    }
    consumeAPAndAdvanceIfNeeded(1);
    return true;
  }
  return performGuard();
}

// Unlike the primary action this does not fall back to guarding: a refused move returns false and
// costs no AP.
bool GloamholdWorld::performMove() {
  const PathStepResult walk = bfsStepTowardObjective(activeUnitIndex_, 3);
  // A hero whose move is refused may still have looted beside its tile; that is kept.
  if (!walk.moved) return false;
  const std::string& name = units_[static_cast<std::size_t>(activeUnitIndex_)].name;
  raiseCue(walk.breached ? kCueTriumph : kCueMove);
  bannerHeadline_ =
      walk.breached ? name + " Unsealed a New Dungeon Chamber!" : name + " Repositioned (3 Tiles)";
  // Written before the AP is spent. If that was the unit's last point, the next unit's activation
  // text replaces this line.
  if (walk.looted.has_value()) bannerSubline_ = "Relic Unlocked: " + *walk.looted;
  consumeAPAndAdvanceIfNeeded(1);
  return true;
}

// A cast costs one AP, charged here when no dice are thrown and otherwise when they settle. The
// skill is picked by unit id, which follows the order of the unit list, and the cooldown is set
// only after the checks that can refuse the cast.
bool GloamholdWorld::performSkill() {
  GloamholdUnit& unit = units_[static_cast<std::size_t>(activeUnitIndex_)];
  if (unit.skillCooldown > 0) return false;
  switch (unit.id) {
    case 0: {  // Sunblade Aegis
      healLivingHeroes(5);
      for (GloamholdUnit& hero : units_) {
        // The bonus is assigned, not added, so repeated casts do not stack.
        if (hero.isHero && hero.hp > 0) hero.armorBonus = 1;
      }
      unit.skillCooldown = kSkillCooldownRounds;
      raiseCue(kCueTriumph);
      const std::vector<std::int64_t> targets = validTargets(activeUnitIndex_, 2);
      // The heal and armour have already taken effect, so this skill succeeds even with nobody in
      // reach. A target within 2 adds an attack with +2 damage.
      if (targets.empty()) {
        bannerHeadline_ = "Sunblade Paladin Cast Sunblade Aegis (+5 Party HP)!";
        consumeAPAndAdvanceIfNeeded(1);
      } else {
        beginCombatDiceThrow(targets.front(), 2);
      }
      return true;
    }
    case 1: {  // Chain Starbolt
      const std::vector<std::int64_t> targets = validTargets(activeUnitIndex_, 4);
      if (targets.empty()) return false;
      unit.skillCooldown = kSkillCooldownRounds;
      // The second target in the list takes a flat 5 that ignores armour and needs no dice. It
      // lands before the throw, so the victory check made when the dice settle already sees its
      // result.
      if (targets.size() >= 2) applyDirectDamage(targets[1], 5, unit.controllerSeat);
      beginCombatDiceThrow(targets.front(), 2);
      return true;
    }
    case 2: {  // Piercing Volley
      const std::vector<std::int64_t> targets = validTargets(activeUnitIndex_, 5);
      if (targets.empty()) return false;
      unit.skillCooldown = kSkillCooldownRounds;
      beginCombatDiceThrow(targets.front(), 3);
      return true;
    }
    default: {  // The monsters' skills
      // A monster's skill reaches one tile beyond its plain attack: a range of 2 finds targets at
      // 3.
      const std::vector<std::int64_t> targets = validTargets(activeUnitIndex_, unit.attackRange + 1);
      if (targets.empty()) return false;
      unit.skillCooldown = kSkillCooldownRounds;
      beginCombatDiceThrow(targets.front(), 2);
      return true;
    }
  }
}

bool GloamholdWorld::performLoot() {
  const std::optional<std::string> used = tryLootNearbyChestOrShrine(activeUnitIndex_);
  if (!used.has_value()) return false;
  raiseCue(kCueTriumph);
  // The name is read before the AP is spent, because spending it may make another unit active.
  bannerHeadline_ = units_[static_cast<std::size_t>(activeUnitIndex_)].name + " Activated " + *used + "!";
  consumeAPAndAdvanceIfNeeded(1);
  return true;
}

bool GloamholdWorld::performGuard() {
  GloamholdUnit& unit = units_[static_cast<std::size_t>(activeUnitIndex_)];
  // The bonus lasts until the unit's next activation at the latest, when it is reset, and each
  // resolved attack wears it down by one.
  unit.armorBonus = 2;
  raiseCue(kCueMove);
  bannerHeadline_ = unit.name + " Raised Guard (+2 Armor)";
  // Passing all remaining points ends the activation, whether one or two were left.
  consumeAPAndAdvanceIfNeeded(remainingAP_);
  return true;
}

// --- dice combat --------------------------------------------------------------------------------

void GloamholdWorld::beginCombatDiceThrow(std::int64_t targetUnitIdx, std::int64_t bonusDmg) {
  // The throw is not charged here. The AP is spent in resolveSettledCombatDice(), and until then
  // this phase makes executeAction() refuse everything.
  phase_ = CombatPhase::rollingAttackDice;
  pendingTargetUnitIndex_ = targetUnitIdx;
  pendingSkillBonusDmg_ = bonusDmg;

  // An invalid target does not cancel the throw: the dice still use their random draws, the banner
  // has an empty name, and resolution just spends the AP.
  const bool targetValid = isValidUnitIndex(targetUnitIdx);
  GloamholdUnit* attacker =
      isValidUnitIndex(activeUnitIndex_) ? &units_[static_cast<std::size_t>(activeUnitIndex_)] : nullptr;
  if (attacker != nullptr && targetValid)
    turnToward(*attacker, units_[static_cast<std::size_t>(targetUnitIdx)].coord);

  // Seven draws per die, fourteen per throw, so peers that share the generator state launch the
  // dice identically.
  diceCarrySec_ = 0.0f;
  for (std::size_t i = 0; i < dice_.size() && i < 2; ++i) {
    VistrelDieBody& die = dice_[i];
    die.isSettled = false;
    die.settleTimer = 0.0f;
    die.position = {i == 0 ? -11.05f : -9.35f, 4.2f + 0.5f * static_cast<float>(i), 8.4f};
    // The order and number of draws are part of the result. Adding, dropping or swapping one
    // changes this throw and the generator state that later ones start from.
    const float r1 = nextFloat01();
    const float r2 = nextFloat01();
    const float r3 = nextFloat01();
    const float r4 = nextFloat01();
    const float r5 = nextFloat01();
    const float r6 = nextFloat01();
    const float r7 = nextFloat01();
    die.velocity = {(r1 - 0.5f) * 3.6f, -4.4f, (r2 - 0.5f) * 3.6f};
    // Spin size runs from 7 up to just under 21, so a die is not launched without spin, and a
    // separate draw picks the direction. For example r3 = 0.5 with r4 = 0.2 gives -14.
    const float spinX = r3 * 14.0f + 7.0f;
    const float spinZ = r6 * 14.0f + 7.0f;
    die.angularVelocity = {r4 < 0.5f ? -spinX : spinX, r5 * 12.0f + 6.0f, r7 < 0.5f ? -spinZ : spinZ};
  }

  raiseCue(kCueDice);
  const std::string attackerName = attacker != nullptr ? attacker->name : std::string();
  const std::string targetName =
      targetValid ? units_[static_cast<std::size_t>(targetUnitIdx)].name : std::string();
  bannerHeadline_ = attackerName + " Strikes " + targetName + " — Rolling Combat Dice!";
}

void GloamholdWorld::resolveSettledCombatDice() {
  // Set before anything else because the victory check below may change the phase to finished,
  // which must stand.
  phase_ = CombatPhase::tacticalReady;
  const bool targetGone = !pendingTargetUnitIndex_.has_value() ||
                          !isValidUnitIndex(*pendingTargetUnitIndex_) ||
                          units_[static_cast<std::size_t>(*pendingTargetUnitIndex_)].hp == 0;
  // The point is spent even when there is nobody left to hit, otherwise the unit could keep its AP
  // after a finished throw.
  if (targetGone || !isValidUnitIndex(activeUnitIndex_) || dice_.size() < 2) {
    consumeAPAndAdvanceIfNeeded(1);
    return;
  }
  GloamholdUnit& target = units_[static_cast<std::size_t>(*pendingTargetUnitIndex_)];
  const GloamholdUnit& attacker = units_[static_cast<std::size_t>(activeUnitIndex_)];

  const std::int64_t d1 = dice_[0].settledValue;
  const std::int64_t d2 = dice_[1].settledValue;
  lastDieFaceDisplay_ = std::max(d1, d2);
  const bool critical = d1 == 6 || d2 == 6;
  // The division is between integers and drops the remainder. With attack 5, a roll of 6 and 3
  // gives 9 / 4 = 2, plus 2 for the critical, so 9. A skill bonus of 2 makes it 11, and armour 1
  // leaves 10 damage.
  const std::int64_t total = (d1 + d2) / 4 + (critical ? 2 : 0) + attacker.baseAtk + pendingSkillBonusDmg_;
  const std::int64_t damage = std::max<std::int64_t>(2, total - target.armorBonus);

  // Armour wears down after it has counted, so a guarding unit blocks 2 from the first attack and
  // 1 from the second.
  target.armorBonus = std::max<std::int64_t>(0, target.armorBonus - 1);
  // The id serves as an index here, which holds because configureMode() numbers units by their
  // place in the list.
  applyDirectDamage(target.id, damage, attacker.controllerSeat);

  cameraTrauma_ = critical ? 0.42f : 0.2f;
  raiseCue(critical ? kCueTriumph : kCueHit);
  const std::string prefix = critical ? "CRITICAL 6! " : "";
  if (target.hp == 0) {
    bannerHeadline_ =
        prefix + attacker.name + " Vanquished " + target.name + " (" + std::to_string(damage) + " DMG)!";
  } else {
    bannerHeadline_ = prefix + attacker.name + " Dealt " + std::to_string(damage) + " DMG to " + target.name +
                      " (" + std::to_string(target.hp) + "/" + std::to_string(target.maxHP) + " HP)";
  }
  // One is subtracted because this attack's AP is charged further down. When that charge ends the
  // activation, the next unit's text replaces this line.
  bannerSubline_ = "Rolled [" + std::to_string(d1) + ", " + std::to_string(d2) + "] · " +
                   std::to_string(remainingAP_ - 1) + " AP Left";

  checkExpeditionVictoryOrDefeat();
  // Once a winner is declared the turn order stays where it is, so the final banners are kept.
  if (!winnerText_.has_value()) consumeAPAndAdvanceIfNeeded(1);
}

void GloamholdWorld::applyDirectDamage(std::int64_t toUnit, std::int64_t amount, std::int64_t bySeat) {
  if (!isValidUnitIndex(toUnit)) return;
  GloamholdUnit& unit = units_[static_cast<std::size_t>(toUnit)];
  // Armour is not considered here; callers subtract it first if it should count. Pass a living
  // unit: the kill is credited whenever hit points are 0 after the call.
  unit.hp = std::max<std::int64_t>(0, unit.hp - amount);
  restartRipple(unit.coord, 1.0f);
  if (unit.hp == 0 && isValidSeatIndex(bySeat)) seats_[static_cast<std::size_t>(bySeat)].foesSlain += 1;
}

// --- action points, turns, victory --------------------------------------------------------------

void GloamholdWorld::consumeAPAndAdvanceIfNeeded(std::int64_t cost) {
  remainingAP_ -= cost;
  if (remainingAP_ > 0 || winnerText_.has_value() || !isValidUnitIndex(activeUnitIndex_)) return;

  const auto count = static_cast<std::int64_t>(units_.size());
  const std::int64_t active = activeUnitIndex_;
  bool roundStarted = false;
  // The scan begins after the active unit and ends on that unit itself, so a lone survivor gets
  // the next activation too. With eight units, unit 6 active and units 7 and 0 down, it passes 7,
  // starts the new round at 0 and stops at 1. If nobody can act, the active unit stays unchanged.
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::int64_t candidate = (active + i) % count;
    // The order has wrapped past the last unit once the scan reaches an index at or below the
    // active one. "At" matters when unit 0 is the only unit in play: its scan comes full circle
    // without ever seeing a lower index, and its rounds must still advance.
    if (!roundStarted && candidate <= active) {
      roundStarted = true;
      roundNumber_ += 1;
      shrineUsedThisRound_ = false;
      for (GloamholdUnit& unit : units_) {
        if (unit.skillCooldown > 0) unit.skillCooldown -= 1;
      }
    }
    GloamholdUnit& next = units_[static_cast<std::size_t>(candidate)];
    // Fallen units and monsters in unrevealed chambers are passed over. A monster revealed during
    // a round can still act in it if its index is yet to come.
    if (isUnitActive(next)) {
      activeUnitIndex_ = candidate;
      remainingAP_ = 2;
      // Activation replaces whatever armour was left, which ends a guard. Unit 0 returns to 1, the
      // others to 0.
      next.armorBonus = next.id == 0 ? 1 : 0;
      bannerSubline_ = next.name + " Activated (2 AP · " + std::to_string(next.hp) + "/" +
                       std::to_string(next.maxHP) + " HP)";
      return;
    }
  }
}

// The boss is checked first, so if the boss and the last hero are both down the heroes win. Other
// monsters still standing do not delay victory.
void GloamholdWorld::checkExpeditionVictoryOrDefeat() {
  const bool bossAlive =
      std::any_of(units_.begin(), units_.end(), [](const GloamholdUnit& u) { return u.isBoss && u.hp > 0; });
  if (!bossAlive) {
    heroesWon_ = true;
    winnerText_ = GloamholdModes::clamped(activeModeIndex_).victoryTextInRound(roundNumber_);
    phase_ = CombatPhase::finished;
    raiseCue(kCueTriumph);
    return;
  }
  const bool heroAlive =
      std::any_of(units_.begin(), units_.end(), [](const GloamholdUnit& u) { return u.isHero && u.hp > 0; });
  if (!heroAlive) {
    heroesWon_ = false;
    winnerText_ = GloamholdModes::clamped(activeModeIndex_).defeatText;
    phase_ = CombatPhase::finished;
    raiseCue(kCueHit);
  }
}

// --- world step ---------------------------------------------------------------------------------

void GloamholdWorld::step(float dt) {
  const float d = clampOr(dt, 0.0001f, 0.05f, 0.0001f);
  elapsedSeconds_ += d;
  // The shake from a critical, 0.42, is gone after 0.28 seconds.
  cameraTrauma_ = std::max(0.0f, cameraTrauma_ - 1.5f * d);
  if (rippleAlpha_ > 0.001f) {
    rippleOriginAndRadius_.w += 9.5f * d;
    rippleAlpha_ = std::max(0.0f, rippleAlpha_ - 0.85f * d);
  } else {
    // A negative radius marks that no ripple is running.
    rippleOriginAndRadius_.w = -1.0f;
  }
  // The tray keeps its own fixed time step, so both SharePlay machines see the same faces.
  if (phase_ == CombatPhase::rollingAttackDice &&
      VistrelDieBody::stepTrayInFixedSubSteps(dice_, diceCarrySec_, d, kTrayCenter, kTrayHalfExtents,
                                              kTrayFloorY, diceBounceCount_)) {
    resolveSettledCombatDice();
  }
  updateCamera(d);
}

bool GloamholdWorld::finishRollingDice() {
  // The same sub-steps the frames would take, only at once: the faces and the resolution are the
  // ones the frames would reach.
  for (int i = 0; i < kMaxFinishSubSteps && phase_ == CombatPhase::rollingAttackDice; ++i) {
    const bool allResting =
        std::all_of(dice_.begin(), dice_.end(), [](const VistrelDieBody& die) { return die.isSettled; });
    // Dice that all rest while the phase still says rolling would not be resolved by more steps,
    // so the loop stops and the caller gets false.
    if (allResting) break;
    if (VistrelDieBody::stepTrayPhysics(dice_, VistrelDieBody::traySubStepSec, kTrayCenter, kTrayHalfExtents,
                                        kTrayFloorY, diceBounceCount_)) {
      resolveSettledCombatDice();
    }
  }
  // Drops frame time left over from step(), so it cannot leak into the next throw.
  diceCarrySec_ = 0.0f;
  return phase_ != CombatPhase::rollingAttackDice;
}

void GloamholdWorld::stepSimulatedPlaytestTurn() {
  if (winnerText_.has_value() || phase_ == CombatPhase::finished) return;
  if (phase_ == CombatPhase::tacticalReady) {
    const GloamholdUnit* unit = activeUnit();
    if (unit == nullptr || unit->skillCooldown > 0) {
      executeAction(kPrimary);
    } else if (!validTargets(activeUnitIndex_, unit->attackRange + 1).empty()) {
      // Skills are tried here for human seats and monsters as well, which performPrimary() does
      // not do. If the skill is refused, the primary action keeps the turn from being lost.
      if (!executeAction(kSkill)) executeAction(kPrimary);
    } else {
      executeAction(kPrimary);
    }
  }
  // Also picks up a throw left rolling by an earlier call, in which case no new action was taken
  // above.
  for (int i = 0; i < kMaxDiceStepsPerTurn && phase_ == CombatPhase::rollingAttackDice; ++i) {
    step(kSimulatedFrameSec);
  }
}
