/*
 * Checks how a list of telemetry events and a duration in seconds are boiled down to one small
 * signal of short text fields. The tests build the events in memory and pass the duration in, so
 * they need no clock, network or running client. They go from the cleaning of single names,
 * through the choice of each field, to the JSON form and back.
 */
#include "telemetry/VornhollowSessionDistiller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/foundation/Json.h"

namespace {

using Event = VornhollowTelemetryEvent;
namespace distiller = VornhollowSessionDistiller;

// Other characters than letters, digits and hyphens become underscores, which are then trimmed at
// the ends; nothing left gives "unknown". The last row fixes the order of steps: 47 letters, an
// underscore and "b" make 49 characters, and the cut to 48 comes after trimming, so the underscore
// stays at the end.
TEST(SanitizeToken, NormalisesNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Main Menu! ", "main_menu"},
      {"Boss#2 -- Retry", "boss_2_--_retry"},
      {"___", "unknown"},
      {"", "unknown"},
      {"\t\n", "unknown"},
      {"Ärger", "ärger"},
      {"--x--", "--x--"},
      {"Ⅻ½", "ⅻ½"},
      {"e\u0301cole", "e\u0301cole"},  // a combining accent rides with its letter
      {"STRASSE straße", "strasse_straße"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {std::string(47, 'a') + " b", std::string(47, 'a') + "_"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(distiller::sanitizeToken(input), expected) << input;
}

TEST(Distill, StageHookAndFriction) {
  const std::vector<Event> none;
  auto signal = distiller::distill("Gloamhold", "1.0", "Linux", none, 0);
  EXPECT_EQ(signal.stage, "opened");
  EXPECT_EQ(signal.hook, "none");
  EXPECT_EQ(signal.friction, "none");
  EXPECT_EQ(signal.app, "gloamhold");
  EXPECT_EQ(signal.platform, "linux");

  // A core action outranks finished onboarding, whatever else the session holds.
  const std::vector<Event> onboarded = {Event::onboardingComplete(), Event::screen("Raid"),
                                        Event::coreAction("Start Raid")};
  signal = distiller::distill("gloamhold", "1.0", "Linux", onboarded, 0);
  EXPECT_EQ(signal.stage, "core_used");
  EXPECT_EQ(signal.hook, "start_raid");

  // "a" and "b" occur three times each, "c" twice and the empty name once. The hook is the most
  // frequent action, and the test accepts either winner of the tie.
  const std::vector<Event> counted = {
      Event::coreAction("b"), Event::coreAction("a"),       Event::coreAction("c"), Event::coreAction("a"),
      Event::coreAction("b"), Event::coreAction("a"),       Event::coreAction("b"), Event::coreAction("c"),
      Event::coreAction(""),  Event::friction("Lag Spike"), Event::screen("x")};
  signal = distiller::distill("g", "1.0", "Linux", counted, 0);
  EXPECT_TRUE(signal.hook == "a" || signal.hook == "b") << signal.hook;
  EXPECT_EQ(signal.friction, "lag_spike");

  // A nameless action still counts as an action: the hook is "unknown", not the "none" of a
  // session without any.
  const std::vector<Event> emptyName = {Event::coreAction(""), Event::coreAction("  ")};
  EXPECT_EQ(distiller::distill("g", "1.0", "Linux", emptyName, 0).hook, "unknown");

  const std::vector<Event> screensOnly = {Event::screen("Menu"), Event::screen("Map")};
  EXPECT_EQ(distiller::distill("g", "1.0", "Linux", screensOnly, 0).stage, "opened");
}

TEST(Distill, DurationBucketsAndVersionCut) {
  // A bound belongs to the bucket above it: 14.999 is "0-15s" and 15 is "15-60s". Negative
  // durations fall into the first bucket and NaN, which is less than no bound, into the last.
  const std::pair<double, const char*> buckets[] = {
      {-1, "0-15s"},     {14.999, "0-15s"}, {15, "15-60s"},     {59.999, "15-60s"}, {60, "1-5m"},
      {299.999, "1-5m"}, {300, "5-15m"},    {899.999, "5-15m"}, {900, "15m+"},      {NAN, "15m+"}};
  const std::vector<Event> none;
  for (const auto& [seconds, label] : buckets) {
    EXPECT_EQ(distiller::distill("g", "1.0", "Linux", none, seconds).durBucket, label) << seconds;
  }
  // The version is cut to its first 20 characters but keeps its capitals, dots and spaces, unlike
  // the cleaned names.
  EXPECT_EQ(distiller::distill("g", "1.2.3-beta Build 4567890", "Linux", none, 0).ver,
            "1.2.3-beta Build 456");
  EXPECT_EQ(distiller::distill("g", "1.0", "Linux", none, 0).ver, "1.0");
}

TEST(CompressedSessionSignal, JsonRoundTripAndWorkedExample) {
  const std::vector<Event> events = {Event::onboardingComplete()};
  const auto signal = distiller::distill("gloamhold", "1.0", "macOS", events, 42);
  EXPECT_EQ(signal,
            (CompressedSessionSignal{"gloamhold", "1.0", "macos", "onboarded", "none", "none", "15-60s"}));

  const auto text = platform::json::encodeCompact(signal.toJson());
  ASSERT_TRUE(text);
  const auto decoded = CompressedSessionSignal::fromJson(nlohmann::json::parse(*text));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value(), signal);

  // Decoding is strict: one absent field or one of the wrong type fails the whole signal instead
  // of being filled with a default.
  auto missing = nlohmann::json::parse(*text);
  missing.erase("durBucket");
  EXPECT_FALSE(CompressedSessionSignal::fromJson(missing));
  auto mistyped = nlohmann::json::parse(*text);
  mistyped["hook"] = 3;
  EXPECT_FALSE(CompressedSessionSignal::fromJson(mistyped));
}

}  // namespace
