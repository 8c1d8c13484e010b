#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// The six intensity states of the adaptive score, calmest first.
enum class KezMusicIntensityStateV950 {
  ambientExploration,
  coastalSerene,
  tensionPulse,
  combatDrive,
  heroicBossBrass,
  victoryResolve,
};

namespace music_intensity_state {

inline constexpr std::array<KezMusicIntensityStateV950, 6> allCases = {
    KezMusicIntensityStateV950::ambientExploration, KezMusicIntensityStateV950::coastalSerene,
    KezMusicIntensityStateV950::tensionPulse,       KezMusicIntensityStateV950::combatDrive,
    KezMusicIntensityStateV950::heroicBossBrass,    KezMusicIntensityStateV950::victoryResolve};

// The case name, which is also the state's text form ("combatDrive").
std::string_view rawValue(KezMusicIntensityStateV950 state);
// Only an exact case name gives a state.
std::optional<KezMusicIntensityStateV950> fromRawValue(std::string_view raw);

// Encoded as its text form.
nlohmann::json toJson(KezMusicIntensityStateV950 state);
platform::Result<KezMusicIntensityStateV950> fromJson(const nlohmann::json& json);

}  // namespace music_intensity_state
