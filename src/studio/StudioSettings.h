#pragma once

// Build-time settings of the creator studio.
namespace studio_settings {

// Leaderboard the daily raid posts to; the same for every day.
inline constexpr const char* kDailyRaidLeaderboardID = "com.vornhollow.kez.dailyraid.v1250";

// Co-op peers tried when no Avahi daemon answers: "host:port,host:port" (numeric IPv4). Empty by
// default; GLOAMHOLD_COOP_PEERS overrides it.
inline constexpr const char* kCoopStaticPeers = "";

}  // namespace studio_settings
