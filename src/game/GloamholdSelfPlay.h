#pragma once

// Headless self-play: whole matches played by the automatic turn, with no engine around the
// world. Used by tests, benchmarks and tools that need many matches fast.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "game/GloamholdWorld.h"

namespace GloamholdSelfPlay {

struct MatchOutcome {
  // Victory or defeat was declared within the turn cap.
  bool decided = false;
  std::optional<bool> heroesWon;
  std::int64_t turnsPlayed = 0;
  // Turns after which the dice were still rolling (they did not settle within the turn's steps).
  std::int64_t unsettledTurns = 0;
  std::int64_t finalRound = 0;
};

// Plays stepSimulatedPlaytestTurn() until the match is decided or `turnCap` turns were played,
// calling `afterTurn` (when given) after every turn.
MatchOutcome playMatch(GloamholdWorld& world, std::int64_t turnCap,
                       const std::function<void(const GloamholdWorld&)>& afterTurn = {});

// One line holding the rules state: generator state, active unit, round, AP, phase, every unit's
// hp, tile, cooldown and armour, doors, chests, the shrine, the revealed chambers, seats, banners
// and the cue counter and kind. Equal worlds give equal lines.
std::string compactStateDump(const GloamholdWorld& world);

}  // namespace GloamholdSelfPlay
