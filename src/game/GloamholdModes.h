#pragma once

// The game modes as one table of rules: what the mode pills and the mode sheet show, and what the
// match set-up and the victory check read. A mode is one row; nothing else names a mode by number.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/VistrelHUDRecords.h"
#include "platform/foundation/SimdMath.h"

struct GloamholdSeatRule {
  std::string name;
  float3 accentRGB;
  bool isHuman = true;
  bool isOverlord = false;
};

struct GloamholdModeRules {
  // Its id is the row's index.
  VistrelModePreset preset;
  // In seat order; the last seat is always the monster side.
  std::vector<GloamholdSeatRule> seats;
  // The seat the Starfire Mage answers to; the other heroes answer to seat 0.
  std::int64_t mageSeat = 0;
  // False: every door stands open and every chamber is revealed from the start.
  bool doorsSealed = true;
  // Shown when the boss falls; "{round}" stands for the round number.
  std::string victoryText;
  // Shown when every hero has fallen.
  std::string defeatText;

  // The victory text for a match won in `round`.
  std::string victoryTextInRound(std::int64_t round) const;
};

namespace GloamholdModes {

// Every mode, in id order.
const std::vector<GloamholdModeRules>& all();
// The mode of `index`, clamped into the table.
const GloamholdModeRules& clamped(std::int64_t index);

}  // namespace GloamholdModes
