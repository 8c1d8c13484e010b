/*
 * Drives a world through automatic turns until it has a winner or the cap is reached, and prints a
 * world's rules state as one line of text for comparison. playMatch changes the world it is given
 * and keeps no state of its own, so a second call carries on from where the first stopped. The
 * dump reads the world through a const reference and can be taken from the afterTurn callback.
 */
#include "game/GloamholdSelfPlay.h"

#include <cinttypes>
#include <cstdio>

namespace GloamholdSelfPlay {

MatchOutcome playMatch(GloamholdWorld& world, std::int64_t turnCap,
                       const std::function<void(const GloamholdWorld&)>& afterTurn) {
  MatchOutcome outcome;
  // The winner is tested before a turn is played, so a match already decided, or a cap of zero or
  // less, plays no turns and the callback does not run.
  while (outcome.turnsPlayed < turnCap && !world.winnerText().has_value()) {
    world.stepSimulatedPlaytestTurn();
    outcome.turnsPlayed += 1;
    // A throw that spans several turns is counted after each turn that leaves it rolling.
    if (world.phase() == GloamholdWorld::CombatPhase::rollingAttackDice) outcome.unsettledTurns += 1;
    if (afterTurn) afterTurn(world);
  }
  outcome.decided = world.winnerText().has_value();
  outcome.heroesWon = world.heroesWon();
  outcome.finalRound = world.roundNumber();
  return outcome;
}

namespace {

char phaseLetter(GloamholdWorld::CombatPhase phase) {
  switch (phase) {
    case GloamholdWorld::CombatPhase::tacticalReady:
      return 'T';
    case GloamholdWorld::CombatPhase::rollingAttackDice:
      return 'R';
    case GloamholdWorld::CombatPhase::finished:
      return 'F';
  }
  return '?';
}

}  // namespace

std::string compactStateDump(const GloamholdWorld& world) {
  std::string line;
  // A unit entry is the longest text formatted here: six numbers of up to 20 characters plus 13 of
  // punctuation make 133. Banners have no such bound and are appended as strings.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer,
                "rng=%016" PRIx64 " act=%" PRId64 " rnd=%" PRId64 " ap=%" PRId64 " ph=%c", world.rngState(),
                world.activeUnitIndex(), world.roundNumber(), world.remainingAP(),
                phaseLetter(world.phase()));
  line += buffer;
  line += " units=";
  for (const GloamholdUnit& u : world.units()) {
    std::snprintf(buffer, sizeof buffer,
                  "[%" PRId64 " %" PRId64 ",%" PRId64 " cd%" PRId64 " ar%" PRId64 " at%" PRId64 "]", u.hp,
                  u.coord.x, u.coord.z, u.skillCooldown, u.armorBonus, u.baseAtk);
    line += buffer;
  }
  line += " doors=";
  for (const GloamholdDoor& d : world.doors()) line += d.isOpen ? '1' : '0';
  line += " chests=";
  for (const GloamholdChest& c : world.chests()) line += c.isOpened ? '1' : '0';
  line += " shrine=";
  line += world.shrineUsedThisRound() ? '1' : '0';
  line += " rev=";
  for (std::int64_t c = 0; c < 4; ++c) line += world.isChamberRevealed(c) ? '1' : '0';
  line += " seats=";
  for (const GloamholdSeat& s : world.seats()) {
    std::snprintf(buffer, sizeof buffer, "[%" PRId64 "r%" PRId64 "k]", s.relicsFound, s.foesSlain);
    line += buffer;
  }
  std::snprintf(buffer, sizeof buffer, " cue=%" PRId64 ",%" PRId64 " face=%" PRId64, world.soundCueCounter(),
                world.lastSoundCueKind(), world.lastDieFaceDisplay());
  line += buffer;
  line += " | " + world.bannerHeadline() + " | " + world.bannerSubline();
  if (world.winnerText().has_value()) line += " | WIN " + *world.winnerText();
  return line;
}

}  // namespace GloamholdSelfPlay
