#pragma once

// Build-time settings of the creator studio.
namespace studio_settings {

// Leaderboard the daily raid posts to; the same for every day.
inline constexpr const char* kDailyRaidLeaderboardID = "com.vornhollow.kez.dailyraid.v1250";

// Co-op peers tried when no Avahi daemon answers: "host:port,host:port" (numeric IPv4). Empty by
// default; GLOAMHOLD_COOP_PEERS overrides it.
inline constexpr const char* kCoopStaticPeers = "";

// PostgreSQL connection of the public raid-map database (libpq keyword/value or URI form). Empty:
// no account, maps stay in the local vault. GLOAMHOLD_PUBLIC_DATABASE overrides it.
inline constexpr const char* kPublicDatabaseConnection = "";

}  // namespace studio_settings
