#pragma once

// Staging helpers for the dungeon world's tests: they reach the world's stored state directly, so
// a test can set up a board situation without playing up to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/GloamholdWorld.h"

struct GloamholdWorldTestAccess {
  static std::vector<GloamholdUnit>& units(GloamholdWorld& w) { return w.units_; }
  static std::vector<GloamholdSeat>& seats(GloamholdWorld& w) { return w.seats_; }
  static std::vector<GloamholdDoor>& doors(GloamholdWorld& w) { return w.doors_; }
  static std::vector<GloamholdChest>& chests(GloamholdWorld& w) { return w.chests_; }
  static std::vector<VistrelDieBody>& dice(GloamholdWorld& w) { return w.dice_; }
  static void setRevealedChambers(GloamholdWorld& w, std::uint8_t bits) { w.revealedChamberBits_ = bits; }
  static void setActiveUnit(GloamholdWorld& w, std::int64_t index) { w.activeUnitIndex_ = index; }
  static void setRemainingAP(GloamholdWorld& w, std::int64_t ap) { w.remainingAP_ = ap; }
  static void setRound(GloamholdWorld& w, std::int64_t round) { w.roundNumber_ = round; }
  static void setPhase(GloamholdWorld& w, GloamholdWorld::CombatPhase phase) { w.phase_ = phase; }
  static void setPendingTarget(GloamholdWorld& w, std::optional<std::int64_t> target, std::int64_t bonus) {
    w.pendingTargetUnitIndex_ = target;
    w.pendingSkillBonusDmg_ = bonus;
  }
  static void setShrineUsed(GloamholdWorld& w, bool used) { w.shrineUsedThisRound_ = used; }
  static void setCameraPreset(GloamholdWorld& w, std::int64_t preset) { w.cameraPresetIndex_ = preset; }
  static void setCameraTrauma(GloamholdWorld& w, float trauma) { w.cameraTrauma_ = trauma; }
  static void setRipple(GloamholdWorld& w, float4 originAndRadius, float alpha) {
    w.rippleOriginAndRadius_ = originAndRadius;
    w.rippleAlpha_ = alpha;
  }
};

namespace gloamtest {

using Access = GloamholdWorldTestAccess;

GloamholdUnit& unit(GloamholdWorld& w, std::int64_t index);
// Puts the unit on `tile`, keeping its chamber in step.
void place(GloamholdWorld& w, std::int64_t index, GridCoord tile);
void kill(GloamholdWorld& w, std::int64_t index);
// Kills every unit not listed, so a test sees only the figures it is about.
void keepOnly(GloamholdWorld& w, const std::vector<std::int64_t>& alive);
// Marks both dice settled on the given faces.
void settleDice(GloamholdWorld& w, std::int64_t d1, std::int64_t d2);
// A stand-in for the engine's mesh vault, which the world does not read.
const VistrelMeshVault& vault();
// The rules state as one line (generator, units, doors, banners, cues...).
std::string dump(const GloamholdWorld& w);

}  // namespace gloamtest
