#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"
#include "platform/gameservices/LeaderboardService.h"

// The same raid for every player on one UTC calendar day.
struct KezDailySeededManhattanRaidV1250 {
  std::string dateISO;
  std::uint64_t globalSeed = 0;
  std::int64_t squallCycleSec = 0;
  std::string featuredBossCallsign;
  double bonusScrapMultiplier = 0;
  std::string leaderboardID;

  static KezDailySeededManhattanRaidV1250 today(std::chrono::system_clock::time_point date);

  // Posts only while the local player is signed in; the outcome is not reported.
  void submitDailyScoreToGameCenter(std::int64_t score, platform::LeaderboardService& service =
                                                            platform::defaultLeaderboardService()) const;

  std::uint64_t leaderboardContext() const { return globalSeed & 0xFFFF; }

  nlohmann::ordered_json toJson() const;
  static platform::Result<KezDailySeededManhattanRaidV1250> fromJson(const nlohmann::json& json);

  bool operator==(const KezDailySeededManhattanRaidV1250&) const = default;
};

namespace daily_raid {
// "yyyy-MM-dd" of the instant in UTC, always in ASCII digits whatever the process locale.
std::string utcDateText(std::chrono::system_clock::time_point date);
std::uint64_t fnv1a64(std::string_view text);
}  // namespace daily_raid
