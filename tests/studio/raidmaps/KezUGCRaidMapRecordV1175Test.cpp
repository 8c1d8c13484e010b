/*
 * Checks how a raid map record becomes JSON and returns from it, and when two records count as
 * equal. Each test starts from sampleMap, changes a copy or its JSON, then looks at the encoded
 * keys, the decode result or the comparison. throughText chains encodeCompact, parse and fromJson,
 * and a failure at any of these stages comes back as a failed Result. The tests share no state
 * that changes, so they can run in any order.
 */
#include "studio/raidmaps/KezUGCRaidMapRecordV1175.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace {

using Map = KezUGCRaidMapRecordV1175;
using Prop = KezUGCPropPlacementV1175;

// Two props, so that tests can swap them, drop the last one or damage the second while the first
// stays valid.
Map sampleMap() {
  return Map("m1", "Siege", "VORNHOLLOW-HQ", "Midtown 6th Ave", "A summary.",
             {Prop("b1", "East Barrel", "barrel", -8.5f, 0.0f, -56.0f, 0.4f, 1.0f),
              Prop("c1", "Cover Crate", "crate", 4.2f, 0.0f, -44.0f, 0.25f, 1.25f)},
             412, true, "2026-03-01T12:00:00Z");
}

// The map through compact JSON text and back, as a file or a peer would carry it.
platform::Result<Map> throughText(const Map& map) {
  // The result is empty when the map holds a number that JSON cannot express, so it must be
  // checked before *text is read.
  const auto text = platform::json::encodeCompact(map.toJson());
  if (!text) return platform::Result<Map>::failure(platform::makeError("test", 0, "encode failed"));
  const auto json = platform::json::parse(*text);
  if (!json) return platform::Result<Map>::failure(json.error());
  return Map::fromJson(json.value());
}

TEST(RaidMapRecord, JsonHasExactlyTheFieldNamesInDeclarationOrder) {
  const auto json = sampleMap().toJson();
  std::vector<std::string> keys;
  // Comparing the keys as a list tests their order too. toJson must therefore return a type that
  // keeps insertion order; plain nlohmann::json sorts its keys and would put authorCallsign first.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "authorCallsign", "district", "summary",
                                            "placements", "likes", "syncedToCloudKit", "createdISO"}));
  keys.clear();
  for (const auto& [key, value] : json["placements"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "meshKind", "x", "y", "z", "yawRad", "scale"}));
  EXPECT_TRUE(json["likes"].is_number_integer());
  EXPECT_TRUE(json["syncedToCloudKit"].is_boolean());
  // Floats are written as their shortest decimal.
  EXPECT_EQ(platform::json::encodeCompact(json["placements"][0]["yawRad"]), "0.4");
}

TEST(RaidMapRecord, EncodedAndDecodedAgainComparesEqual) {
  Map extreme = sampleMap();
  // Text outside ASCII, an empty meshKind and the ends of the float range, down to the smallest
  // subnormal, must all survive the trip through decimal text unchanged.
  extreme.placements.push_back(
      Prop("e", "\u00C9dge \u2014 \U0001F525", "", FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 0.1f));
  extreme.likes = std::numeric_limits<std::int64_t>::min();
  Map empty("e", "", "", "", "", {}, 0, false, "");
  for (const Map& map : {sampleMap(), extreme, empty}) {
    const auto decoded = throughText(map);
    // ASSERT rather than EXPECT, because value() is read next. The error message is only evaluated
    // when the check fails.
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded.value(), map);
  }
  // An empty list has to be written as [], since fromJson refuses a map whose placements are
  // missing or null.
  EXPECT_EQ(platform::json::encodeCompact(empty.toJson().at("placements")), "[]");
}

TEST(RaidMapRecord, AnyMissingNullOrMistypedKeyFailsTheWholeMap) {
  // Stays intact throughout the test: each case damages its own copy, so one fault cannot hide
  // another.
  const nlohmann::json valid = nlohmann::json(sampleMap().toJson());
  const char* mapKeys[] = {"id",         "title", "authorCallsign",   "district",  "summary",
                           "placements", "likes", "syncedToCloudKit", "createdISO"};
  const char* propKeys[] = {"id", "label", "meshKind", "x", "y", "z", "yawRad", "scale"};
  for (const char* key : mapKeys) {
    nlohmann::json missing = valid;
    missing.erase(key);
    EXPECT_FALSE(Map::fromJson(missing)) << key;
    // A key that is present but null must be refused just like an absent one, not replaced by a
    // default.
    nlohmann::json null = valid;
    null[key] = nullptr;
    EXPECT_FALSE(Map::fromJson(null)) << key;
  }
  for (const char* key : propKeys) {
    nlohmann::json missing = valid;
    // Damaging the second prop shows that decoding checks past the first, and that a bad prop
    // fails the map instead of being dropped.
    missing["placements"][1].erase(key);
    EXPECT_FALSE(Map::fromJson(missing)) << key;
  }

  struct Case {
    const char* what;
    nlohmann::json json;
  };
  auto with = [&](auto edit) {
    nlohmann::json json = valid;
    edit(json);
    return json;
  };
  // 18446744073709551615 is 2^64 - 1. nlohmann counts it as an integer, so a type check alone
  // would let it through, and a cast to signed 64 bits would turn it into -1. 1e39 is a valid
  // double but lies above FLT_MAX, about 3.4e38.
  const Case wrong[] = {
      {"likes as text", with([](auto& j) { j["likes"] = "412"; })},
      {"fractional likes", with([](auto& j) { j["likes"] = 4.5; })},
      {"likes beyond 64 bits", with([](auto& j) { j["likes"] = 18446744073709551615ull; })},
      {"synced as a number", with([](auto& j) { j["syncedToCloudKit"] = 1; })},
      {"title as a number", with([](auto& j) { j["title"] = 5; })},
      {"placements as an object", with([](auto& j) { j["placements"] = nlohmann::json::object(); })},
      {"a prop that is not an object", with([](auto& j) { j["placements"][0] = 3; })},
      {"x as text", with([](auto& j) { j["placements"][0]["x"] = "1"; })},
      {"scale beyond the float range", with([](auto& j) { j["placements"][0]["scale"] = 1e39; })},
      {"not an object", nlohmann::json::array()},
  };
  for (const Case& c : wrong) EXPECT_FALSE(Map::fromJson(c.json)) << c.what;
}

TEST(RaidMapRecord, UnknownKeysAreIgnoredAndDroppedOnTheNextEncode) {
  nlohmann::json json = nlohmann::json(sampleMap().toJson());
  json["rating"] = 5;
  json["placements"][0]["colour"] = "red";
  const auto decoded = Map::fromJson(json);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value(), sampleMap());
  // Extra keys do not stop a map from loading, but the record has no place for them, so loading
  // and encoding it again loses them.
  const auto again = decoded.value().toJson();
  EXPECT_FALSE(again.contains("rating"));
  EXPECT_FALSE(again["placements"][0].contains("colour"));
}

TEST(RaidMapRecord, IntegersAreAcceptedForFloatFieldsAndRoundedToTheNearestFloat) {
  nlohmann::json json = nlohmann::json(sampleMap().toJson());
  // nlohmann stores 2 as an integer, so the check for float fields has to accept every kind of
  // number, not only floating ones.
  json["placements"][0]["scale"] = 2;
  json["placements"][0]["x"] = 0.1;  // a double, not a float
  const auto decoded = Map::fromJson(json);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value().placements[0].scale, 2.0f);
  EXPECT_EQ(decoded.value().placements[0].x, 0.1f);

  // Just above FLT_MAX still rounds to it; from halfway to 2^128 on, the number is out of range.
  json["placements"][0]["z"] = 3.40282356e38;
  const auto largest = Map::fromJson(json);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest.value().placements[0].z, FLT_MAX);
  // Halfway from FLT_MAX to 2^128 is about 3.40282357e38. The value above lies just under it and
  // rounds down; this one lies beyond it, with a minus sign to cover the lower bound too.
  json["placements"][0]["z"] = -3.4028236e38;
  EXPECT_FALSE(Map::fromJson(json));
}

TEST(RaidMapRecord, EqualityComparesEveryFieldInOrder) {
  const Map base = sampleMap();
  Map reordered = base;
  // The same props in another order make a different map.
  std::swap(reordered.placements[0], reordered.placements[1]);
  EXPECT_NE(reordered, base);

  Map negativeZero = base;
  // Floats are compared by value, so -0.0 equals 0.0 although their bits differ.
  negativeZero.placements[0].y = -0.0f;
  EXPECT_EQ(negativeZero, base);

  Map withNaN = base;
  withNaN.placements[0].x = std::numeric_limits<float>::quiet_NaN();
  // NaN is unequal to itself, so a map that holds one differs even from its own copy.
  const Map copy = withNaN;
  EXPECT_NE(withNaN, copy);

  Map decomposed = base;
  // The letter e followed by a combining accent has other bytes than the single character U+00E9,
  // yet the titles must match. Text is thus compared by Unicode equivalence, and a plain
  // std::string comparison would fail here.
  decomposed.title = "Cafe\u0301";
  Map precomposed = base;
  precomposed.title = "Caf\u00E9";
  EXPECT_EQ(decomposed, precomposed);

  // Edits a fresh copy of base, so each line below differs in one field and fails if the
  // comparison leaves that field out.
  const auto changed = [&](auto edit) {
    Map map = base;
    edit(map);
    return map;
  };
  EXPECT_NE(changed([](Map& m) { m.likes = 413; }), base);
  EXPECT_NE(changed([](Map& m) { m.syncedToCloudKit = false; }), base);
  EXPECT_NE(changed([](Map& m) { m.createdISO = "2026-03-01T12:00:01Z"; }), base);
  EXPECT_NE(changed([](Map& m) { m.summary = ""; }), base);
  EXPECT_NE(changed([](Map& m) { m.placements[1].scale = 1.0f; }), base);
  EXPECT_NE(changed([](Map& m) { m.placements.pop_back(); }), base);
  // The id is set through the constructor, so a map with another id is built anew from the fields
  // of base.
  EXPECT_NE(Map("m2", base.title, base.authorCallsign, base.district, base.summary, base.placements,
                base.likes, base.syncedToCloudKit, base.createdISO),
            base);
}

// JSON has no NaN or infinity, and nlohmann's own dump would write null, which fromJson refuses.
// Both encoders must therefore fail at writing time, before a map is stored that cannot be loaded.
TEST(RaidMapRecord, NonFiniteNumbersCannotBeEncodedToText) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    Map map = sampleMap();
    map.placements[1].yawRad = bad;
    EXPECT_FALSE(platform::json::encodeCompact(map.toJson()));
    EXPECT_FALSE(platform::json::encodePrettySorted(nlohmann::json(map.toJson())));
  }
}

}  // namespace
