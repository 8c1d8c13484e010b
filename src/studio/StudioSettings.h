#pragma once

// Build-time settings of the creator studio.
namespace studio_settings {

// Leaderboard the daily raid posts to; the same for every day.
inline constexpr const char* kDailyRaidLeaderboardID = "com.vornhollow.kez.dailyraid.v1250";

}  // namespace studio_settings
