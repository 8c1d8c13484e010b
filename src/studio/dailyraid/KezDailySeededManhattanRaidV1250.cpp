/*
 * Derives a day's raid settings from the date alone, so the same UTC day gives the same raid
 * wherever this code runs. today() formats the date, hashes that text and takes each varying value
 * from the one hash. The JSON methods store and restore the finished values without deriving them
 * again.
 */
#include "studio/dailyraid/KezDailySeededManhattanRaidV1250.h"

#include <array>
#include <cstdio>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"
#include "studio/StudioSettings.h"

namespace {

// The hash picks by position, so reordering or resizing the list changes the boss of a given date.
constexpr std::array<const char*, 5> kBossCallsigns = {"IRON JAW", "MERCY SCALPEL", "CONED REAPER",
                                                       "SUBWAY BUTCHER", "TIMES SQUARE HOWLER"};

}  // namespace

namespace daily_raid {

std::string utcDateText(std::chrono::system_clock::time_point date) {
  // floor, unlike a plain cast, rounds down before 1970 too, so such times stay on their own day.
  const auto day = std::chrono::floor<std::chrono::days>(date);
  const std::chrono::year_month_day ymd{day};
  // Years before 1 are shown as the era's year, as a Gregorian "yyyy" pattern does.
  int year = static_cast<int>(ymd.year());
  if (year <= 0) year = 1 - year;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

// 64-bit FNV-1a: xor first, then multiply, with unsigned overflow wrapping as intended. Empty text
// returns the starting value.
std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    // Through unsigned char, bytes above 127 hash alike whether or not char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace daily_raid

KezDailySeededManhattanRaidV1250 KezDailySeededManhattanRaidV1250::today(
    std::chrono::system_clock::time_point date) {
  KezDailySeededManhattanRaidV1250 raid;
  raid.dateISO = daily_raid::utcDateText(date);
  const std::uint64_t h = daily_raid::fnv1a64(raid.dateISO);
  raid.globalSeed = h;
  // Ranges from 95 to 139 seconds. As 45 is a multiple of 5, this value also settles the boss: a
  // remainder of 7 gives 102 seconds and index 2, CONED REAPER.
  raid.squallCycleSec = static_cast<std::int64_t>(h % 45) + 95;
  raid.featuredBossCallsign = kBossCallsigns[h % 5];
  // The two lowest bits give 1.5, 1.75, 2.0 or 2.25.
  raid.bonusScrapMultiplier = static_cast<double>(h & 3) * 0.25 + 1.5;
  raid.leaderboardID = studio_settings::kDailyRaidLeaderboardID;
  return raid;
}

void KezDailySeededManhattanRaidV1250::submitDailyScoreToGameCenter(
    std::int64_t score, platform::LeaderboardService& service) const {
  // Without a signed-in player the score is dropped, and the caller is not told.
  if (!service.isLocalPlayerAuthenticated()) return;
  service.submitScore(score, leaderboardContext(), {leaderboardID});
}

nlohmann::ordered_json KezDailySeededManhattanRaidV1250::toJson() const {
  nlohmann::ordered_json json;
  json["dateISO"] = dateISO;
  json["globalSeed"] = globalSeed;
  json["squallCycleSec"] = squallCycleSec;
  json["featuredBossCallsign"] = featuredBossCallsign;
  json["bonusScrapMultiplier"] = bonusScrapMultiplier;
  json["leaderboardID"] = leaderboardID;
  return json;
}

platform::Result<KezDailySeededManhattanRaidV1250> KezDailySeededManhattanRaidV1250::fromJson(
    const nlohmann::json& json) {
  namespace pj = platform::json;
  KezDailySeededManhattanRaidV1250 raid;
  pj::FieldReader fields(json);
  fields.read(pj::requireString, "dateISO", raid.dateISO);
  // Read as unsigned, since a hash can exceed the signed 64-bit range.
  fields.read(pj::requireUInt64, "globalSeed", raid.globalSeed);
  fields.read(pj::requireInt64, "squallCycleSec", raid.squallCycleSec);
  fields.read(pj::requireString, "featuredBossCallsign", raid.featuredBossCallsign);
  fields.read(pj::requireDouble, "bonusScrapMultiplier", raid.bonusScrapMultiplier);
  fields.read(pj::requireString, "leaderboardID", raid.leaderboardID);
  return fields.finish(std::move(raid));
}
