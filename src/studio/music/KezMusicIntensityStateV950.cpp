/*
 * Converts music intensity states to and from text and JSON. The switch in rawValue holds the
 * spellings, fromRawValue searches allCases through it, and fromJson adds a type check and error
 * results. A new state needs both a switch case and an allCases entry, or its text will not read
 * back.
 */
#include "studio/music/KezMusicIntensityStateV950.h"

#include <string>

#include "platform/foundation/Json.h"

namespace music_intensity_state {

std::string_view rawValue(KezMusicIntensityStateV950 state) {
  switch (state) {
    case KezMusicIntensityStateV950::ambientExploration:
      return "ambientExploration";
    case KezMusicIntensityStateV950::coastalSerene:
      return "coastalSerene";
    case KezMusicIntensityStateV950::tensionPulse:
      return "tensionPulse";
    case KezMusicIntensityStateV950::combatDrive:
      return "combatDrive";
    case KezMusicIntensityStateV950::heroicBossBrass:
      return "heroicBossBrass";
    case KezMusicIntensityStateV950::victoryResolve:
      return "victoryResolve";
  }
  // Only a value outside the enumerators gets here; it is written as the calmest state.
  return "ambientExploration";
}

std::optional<KezMusicIntensityStateV950> fromRawValue(std::string_view raw) {
  for (KezMusicIntensityStateV950 state : allCases) {
    if (rawValue(state) == raw) return state;
  }
  return std::nullopt;
}

nlohmann::json toJson(KezMusicIntensityStateV950 state) { return std::string(rawValue(state)); }

platform::Result<KezMusicIntensityStateV950> fromJson(const nlohmann::json& json) {
  using Result = platform::Result<KezMusicIntensityStateV950>;
  const auto fail = [](platform::json::ErrorCode code, std::string message) {
    return Result::failure(platform::makeError(std::string(platform::json::kDomain), static_cast<int>(code),
                                               std::move(message)));
  };
  // Must precede get_ref, which throws when the value is not a string. The number 3 fails as
  // wrongType, "CombatDrive" as outOfRange because case matters, and "combatDrive" succeeds.
  if (!json.is_string())
    return fail(platform::json::ErrorCode::wrongType, "a music intensity state must be a string");
  const auto& text = json.get_ref<const std::string&>();
  const auto state = fromRawValue(text);
  if (!state)
    return fail(platform::json::ErrorCode::outOfRange, "unknown music intensity state \"" + text + "\"");
  return Result::success(*state);
}

}  // namespace music_intensity_state
