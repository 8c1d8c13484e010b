#pragma once

// The group activity that announces a two-player session: every participant starts the match of
// `initialSeed` and `modeIndex`.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

struct VistrelSharePlayActivity {
  std::string gameTitle;
  std::uint64_t initialSeed = 0;
  std::int64_t modeIndex = 0;

  // Both peers must use the same identifier.
  static constexpr std::string_view activityIdentifier = "com.vornhollow.vistrel.tabletop";
  static constexpr std::string_view kMetadataSubtitle = "Play turn-by-turn together in live 3D!";

  friend bool operator==(const VistrelSharePlayActivity&, const VistrelSharePlayActivity&) = default;

  // `gameTitle` followed by " · 2-Player SharePlay".
  std::string metadataTitle() const;

  // {"gameTitle":..., "initialSeed":..., "modeIndex":...}; all three keys are required when
  // decoding, the integers strictly.
  nlohmann::ordered_json toJSON() const;
  static platform::Result<VistrelSharePlayActivity> fromJSON(const nlohmann::json& object);
};

static_assert(VistrelSharePlayActivity::activityIdentifier.size() == 31);
