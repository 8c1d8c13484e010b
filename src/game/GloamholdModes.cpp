/*
 * Keeps the rules of each game mode in one table and looks them up by index. all() builds the
 * table on first use, and clamped() turns any index into a valid row, so its callers need no range
 * check. The victory text may hold a placeholder, which is filled in on a copy when a match is won
 * and leaves the shared table untouched.
 */
#include "game/GloamholdModes.h"

#include <algorithm>

namespace {

constexpr float3 kGold{0.98f, 0.78f, 0.24f};
constexpr float3 kBlue{0.32f, 0.76f, 1.0f};
constexpr float3 kRed{0.96f, 0.3f, 0.26f};

constexpr const char* kRoundToken = "{round}";
constexpr const char* kHeroesVanquished = "Heroes Vanquished the Cinder Wyrm in Round {round}!";
constexpr const char* kWyrmHeld = "The Cinder Wyrm Held the Sanctum — Rally & Rematch!";

}  // namespace

// Replaces the first placeholder only: round 7 gives "in Round 7!". A text without one, such as
// the co-op row's, comes back unchanged.
std::string GloamholdModeRules::victoryTextInRound(std::int64_t round) const {
  std::string text = victoryText;
  const std::string token = kRoundToken;
  if (const auto at = text.find(token); at != std::string::npos)
    text.replace(at, token.size(), std::to_string(round));
  return text;
}

namespace GloamholdModes {

// Rows are found by position, so each preset's id has to equal its place in the list. The co-op
// row alone gives the mage to seat 1, and the last row alone starts with its doors unsealed.
const std::vector<GloamholdModeRules>& all() {
  static const std::vector<GloamholdModeRules> modes{
      {{0, "2P Co-Op", "2-Player Couch Co-Op Expedition",
        "Player 1 & Player 2 team up to breach all 4 chambers and slay the Cinder Wyrm"},
       {{"P1 · Paladin & Ranger", kGold, true, false},
        {"P2 · Starfire Mage", kBlue, true, false},
        {"Keep Overlord", kRed, false, true}},
       1,
       true,
       "Player 1 & Player 2 Slayed the Cinder Wyrm Together!",
       kWyrmHeld},
      {{1, "vs Overlord", "2P Heroes vs Dungeon Overlord",
        "Asymmetric 2-player duel: Player 1 leads Heroes, Player 2 commands the Wyrm's Legion!"},
       {{"Player 1 · Heroes", kGold, true, false}, {"Player 2 · Overlord", kRed, true, true}},
       0,
       true,
       kHeroesVanquished,
       "Player 2 (Dungeon Overlord) Conquered the Heroes!"},
      {{2, "Solo Party", "Solo Tactical Party (3 Heroes)",
        "Command Paladin, Starfire Mage & Emerald Ranger against the AI Overlord"},
       {{"Hero Vanguard", kGold, true, false}, {"Wyrm Legion", kRed, false, true}},
       0,
       true,
       kHeroesVanquished,
       kWyrmHeld},
      {{3, "Boss Rush", "Cinder Wyrm Sanctum Blitz",
        "All 4 brass gates unsealed for an immediate high-stakes boss showdown"},
       {{"Hero Vanguard", kGold, true, false}, {"Wyrm Legion", kRed, false, true}},
       0,
       false,
       kHeroesVanquished,
       kWyrmHeld},
  };
  return modes;
}

// An index of -1 gives the first row and 9 gives the last. The bound is computed as a signed
// number so that negative input compares correctly.
const GloamholdModeRules& clamped(std::int64_t index) {
  const auto& modes = all();
  const auto last = static_cast<std::int64_t>(modes.size()) - 1;
  return modes[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, last))];
}

}  // namespace GloamholdModes
