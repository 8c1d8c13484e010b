/*
 * Checks that a date alone decides the daily raid: fixed dates must give fixed values, and the day
 * changes at midnight UTC whatever the machine's zone or locale. A raid built by today() is then
 * sent to a recording leaderboard and taken through JSON and back. Equality between raids compares
 * these results, so a change in how values are derived from the date shows up first in the table
 * of known raids.
 */
#include "studio/dailyraid/KezDailySeededManhattanRaidV1250.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "platform/foundation/Json.h"

namespace {

using namespace std::chrono;

// sys_days counts from the epoch in UTC, so the result does not depend on the local zone, which
// one test changes.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(DailyRaid, GivenDatesProduceTheirDocumentedRaids) {
  // The context is the low 16 bits of the seed: 0x...2803 gives 10243 and 0x...EBC0 gives 60352.
  // The bonus can be compared exactly because 2.25 and 1.5 have exact binary forms.
  struct Case {
    system_clock::time_point date;
    const char* dateISO;
    std::uint64_t seed;
    std::int64_t squall;
    const char* boss;
    double bonus;
    std::uint64_t context;
  };
  const Case cases[] = {
      {utc(2026, 1, 1, 12), "2026-01-01", 0xFB2D6F17DDC32803ull, 99, "TIMES SQUARE HOWLER", 2.25, 10243},
      {utc(2026, 12, 17, 3), "2026-12-17", 0x185E144C1342EBC0ull, 101, "MERCY SCALPEL", 1.5, 60352},
  };
  for (const Case& c : cases) {
    const auto raid = KezDailySeededManhattanRaidV1250::today(c.date);
    EXPECT_EQ(raid.dateISO, c.dateISO);
    EXPECT_EQ(raid.globalSeed, c.seed);
    EXPECT_EQ(raid.squallCycleSec, c.squall);
    EXPECT_EQ(raid.featuredBossCallsign, c.boss);
    EXPECT_EQ(raid.bonusScrapMultiplier, c.bonus);
    EXPECT_EQ(raid.leaderboardContext(), c.context);
    EXPECT_FALSE(raid.leaderboardID.empty());
  }
}

TEST(DailyRaid, DayBoundaryIsUtcWhateverTheLocalZoneAndLocale) {
  // A far-off zone and, where installed, a locale with other digits or separators must not move the day.
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  // If the locale is not installed, setlocale changes nothing and the test still covers the zone.
  // Kiritimati is 14 hours ahead of UTC, so 23:59:59 on 9 March is already 10 March there, and
  // code using the local day would put lastSecond and nextDay on the same date.
  std::setlocale(LC_ALL, "ar_EG.UTF-8");
  const auto lastSecond = KezDailySeededManhattanRaidV1250::today(utc(2026, 3, 9, 23, 59, 59));
  const auto morning = KezDailySeededManhattanRaidV1250::today(utc(2026, 3, 9, 0, 0, 0));
  const auto nextDay = KezDailySeededManhattanRaidV1250::today(utc(2026, 3, 10, 0, 0, 0));
  // Zone and locale belong to the whole process, so both are put back before the checks; tzset()
  // makes the C library read TZ again.
  std::setlocale(LC_ALL, "C");
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(lastSecond, morning);
  EXPECT_NE(lastSecond, nextDay);
  EXPECT_EQ(lastSecond.dateISO, "2026-03-09");
  EXPECT_EQ(nextDay.dateISO, "2026-03-10");
}

// Keeps each submission for inspection and answers the sign-in question with the value given at
// construction.
class RecordingLeaderboard final : public platform::LeaderboardService {
 public:
  explicit RecordingLeaderboard(bool signedIn) : signedIn_(signedIn) {}
  bool isLocalPlayerAuthenticated() const override { return signedIn_; }
  void submitScore(std::int64_t score, std::uint64_t context, const std::vector<std::string>& ids) override {
    submissions.push_back({score, context, ids});
  }
  struct Submission {
    std::int64_t score;
    std::uint64_t context;
    std::vector<std::string> ids;
  };
  std::vector<Submission> submissions;

 private:
  bool signedIn_;
};

TEST(DailyRaid, ScoresReachTheLeaderboardOnlyWhenSignedIn) {
  const auto raid = KezDailySeededManhattanRaidV1250::today(utc(2026, 1, 1));
  RecordingLeaderboard signedOut(false);
  // The raid itself asks whether the player is signed in; this service would record the score
  // either way.
  raid.submitDailyScoreToGameCenter(500, signedOut);
  EXPECT_TRUE(signedOut.submissions.empty());

  RecordingLeaderboard signedIn(true);
  raid.submitDailyScoreToGameCenter(500, signedIn);
  ASSERT_EQ(signedIn.submissions.size(), 1u);
  EXPECT_EQ(signedIn.submissions[0].score, 500);
  EXPECT_EQ(signedIn.submissions[0].context, 10243u);
  EXPECT_EQ(signedIn.submissions[0].ids, std::vector<std::string>{raid.leaderboardID});

  // The process default has no account and must drop the score quietly.
  EXPECT_FALSE(platform::defaultLeaderboardService().isLocalPlayerAuthenticated());
  raid.submitDailyScoreToGameCenter(1);
}

TEST(DailyRaid, JsonRoundTripsAndRefusesMissingOrMistypedKeys) {
  const auto raid = KezDailySeededManhattanRaidV1250::today(utc(2026, 1, 1));
  const auto text = platform::json::encodeCompact(raid.toJson());
  ASSERT_TRUE(text);
  auto parsed = platform::json::parse(*text);
  ASSERT_TRUE(parsed);
  // The seed for this date is above 2^63, so equality after the round trip also requires the full
  // unsigned 64-bit range to survive the text.
  const auto decoded = KezDailySeededManhattanRaidV1250::fromJson(parsed.value());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value(), raid);

  // Each case changes a single key in a fresh copy of the valid object, so a refusal can only come
  // from that key.
  nlohmann::json missing = parsed.value();
  missing.erase("leaderboardID");
  EXPECT_FALSE(KezDailySeededManhattanRaidV1250::fromJson(missing));
  nlohmann::json mistyped = parsed.value();
  mistyped["squallCycleSec"] = "99";
  EXPECT_FALSE(KezDailySeededManhattanRaidV1250::fromJson(mistyped));
  nlohmann::json fractional = parsed.value();
  // A fraction for an integer key is refused rather than cut down to 1.
  fractional["globalSeed"] = 1.5;
  EXPECT_FALSE(KezDailySeededManhattanRaidV1250::fromJson(fractional));
}

}  // namespace
