// What the HUD reads of the world. Pure reads: no cue, no random draw, no change.

#include <string>

#include "game/GloamholdWorld.h"

namespace {

constexpr const char* kStrikeSubtitle = "2d6 Strike · 6 = Critical +2 DMG";
constexpr const char* kAdvanceSubtitle = "Move 3 Tiles · Unseal Brass Doors";

}  // namespace

// Builds one badge per seat in seat order, with totals summed afresh from the units on each call.
// Only units that isUnitActive() accepts are counted, so a seat's numbers can rise when a door
// brings monsters into play.
std::vector<VistrelPlayerBadge> GloamholdWorld::playerBadges() const {
  std::vector<VistrelPlayerBadge> badges;
  badges.reserve(seats_.size());
  for (const GloamholdSeat& seat : seats_) {
    std::int64_t count = 0;
    std::int64_t hp = 0;
    for (const GloamholdUnit& unit : units_) {
      if (unit.controllerSeat == seat.id && isUnitActive(unit)) {
        count += 1;
        hp += unit.hp;
      }
    }
    // The overlord's line leaves out relics, which only the hero side's line shows.
    std::string stat = seat.isOverlord ? std::to_string(count) + " Foes Awake · " + std::to_string(hp) + " HP"
                                       : std::to_string(count) + " Heroes · " + std::to_string(hp) +
                                             " HP · " + std::to_string(seat.relicsFound) + " Relics";
    badges.push_back({seat.id, seat.name, std::move(stat), seat.accentRGB, seat.isHuman});
  }
  return badges;
}

// Falls back to seat 0 when no unit is active, so the caller always gets a number.
std::int64_t GloamholdWorld::activePlayerIndex() const {
  const GloamholdUnit* unit = activeUnit();
  return unit != nullptr ? unit->controllerSeat : 0;
}

std::string GloamholdWorld::leftStatusHeadline() const {
  const GloamholdUnit* unit = activeUnit();
  if (unit == nullptr) return "Keep Ready";
  return unit->name + " · " + std::to_string(unit->hp) + "/" + std::to_string(unit->maxHP) + " HP · " +
         std::to_string(remainingAP_) + " AP";
}

// Reads the health of the first boss in the list and shows 0 if there is none. The total of four
// chambers is part of the text, not counted.
std::string GloamholdWorld::leftStatusSubline() const {
  std::int64_t bossHP = 0;
  for (const GloamholdUnit& unit : units_) {
    if (unit.isBoss) {
      bossHP = unit.hp;
      break;
    }
  }
  return "Round " + std::to_string(roundNumber_) + " · Chambers " +
         std::to_string(revealedChambers().size()) + "/4 · Cinder Wyrm " + std::to_string(bossHP) + " HP";
}

std::string GloamholdWorld::primaryActionTitle() const {
  switch (phase_) {
    case CombatPhase::rollingAttackDice:
      return "ROLLING DICE...";
    case CombatPhase::finished:
      return "QUEST COMPLETE";
    case CombatPhase::tacticalReady:
      break;
  }
  // The subtitle below uses the same test, so the two lines agree on whether the button strikes or
  // advances. With no valid active unit the target list is empty, which reads as an advance.
  return !validTargets(activeUnitIndex_, std::nullopt).empty() ? "ROLL COMBAT DICE" : "ADVANCE & BREACH";
}

std::string GloamholdWorld::primaryActionSubtitle() const {
  if (phase_ == CombatPhase::rollingAttackDice) return "Carved 2d6 Combat Roll";
  return !validTargets(activeUnitIndex_, std::nullopt).empty() ? kStrikeSubtitle : kAdvanceSubtitle;
}

// A decided match blocks the action even if the phase still says ready.
bool GloamholdWorld::canExecutePrimaryAction() const {
  return phase_ == CombatPhase::tacticalReady && !winnerText_.has_value();
}

// No buttons are offered while dice roll, after the match or without an active unit. The skill and
// loot rows pass one condition for both of their flags, while marching and guarding are always on.
// A cooldown of 2 shows as "CD 2t". The "+6 HP" text repeats the shrine's healing amount in
// tryLootNearbyChestOrShrine(), so change both together.
std::vector<VistrelTacticalButton> GloamholdWorld::tacticalButtons() const {
  const GloamholdUnit* unit = activeUnit();
  if (phase_ != CombatPhase::tacticalReady || unit == nullptr) return {};
  const bool skillReady = unit->skillCooldown == 0;
  const bool lootAvailable = isLootAvailable(*unit);
  return {
      {1, "March / Breach", "1 AP · 3 Tiles", true, false},
      {2, unit->skillName, skillReady ? "Signature Ready" : "CD " + std::to_string(unit->skillCooldown) + "t",
       skillReady, skillReady},
      {3, "Loot / Shrine", "Relic or +6 HP", lootAvailable, lootAvailable},
      {4, "Guard Stance", "+2 Armor · Pass", true, false},
  };
}
