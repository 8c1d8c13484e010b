/*
 * Checks that a world snapshot turns into one fixed JSON text and back without loss. Helpers build
 * a realistic snapshot and wrap single chips in otherwise valid JSON, so each test varies one part
 * at a time. Encoding is tested for exact bytes and for refusing non-finite numbers, decoding for
 * the kind of error it raises and for keeping unusual values. The round trips lean on snapshot
 * equality, which the last test checks part by part.
 */
#include "simcore/SimWorldSnapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using K = SimChipModuleKind;

// Runs 80 steps of 1/60 s, about 1.33 s, while a free fall of 2.5 m takes about 0.71 s. The
// computed doubles make a harder round trip than round constants, and repeated calls give equal
// bodies, which EqualityComparesEveryPart depends on.
SimCargoBody droppedCrate() {
  SimCargoBody body("Reliquary Crate", {0, 2.5, 0}, 320, 145000, 2.4);
  for (int i = 0; i < 80; ++i) body.step(1.0 / 60.0, 9.81, {}, 0);
  return body;
}

// Holds one body and five chips. Other tests index into these lists, for example cargo[1] after
// adding a body and chips[4], so changing the counts affects them.
SimWorldSnapshot exporterSnapshot() {
  return SimWorldSnapshot(
      1010, "gloamhold", 1010, {droppedCrate()},
      {SimPlacedChip("s1", K::l2CacheTile, 1, 1, 1), SimPlacedChip("s2", K::amxTensorCore, 1, 2, 1),
       SimPlacedChip("s3", K::cryoHeatPipe, 2, 2, 1), SimPlacedChip("s4", K::overclockBus, 2, 1, 1),
       SimPlacedChip("s5", K::quantumJunction, 0, 2, 1)});
}

// Returns the kind of SimJsonError that decoding raises. If decoding succeeds, the test is marked
// as failed and a kind is returned that no case in DecodingIsStrict expects; other exceptions pass
// through to the test framework.
SimJsonErrorKind decodeErrorKind(const std::string& json) {
  try {
    SimWorldSnapshot::decodeDeterministicJSON(json);
  } catch (const SimJsonError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "decoded " << json;
  return SimJsonErrorKind::invalidValue;
}

// Matches SimPlacedChip("s5", K::quantumJunction, 0, 2, 1): the constructor takes row, column and
// tier in that order, while the JSON lists its keys alphabetically.
const std::string kChip = R"({"col":2,"id":"s5","kind":"Quantum Junction","row":0,"tier":1})";

// The chip text goes in unchecked, so callers can pass a broken chip and know that any error comes
// from it.
std::string snapshotWithChip(const std::string& chip) {
  return R"({"cargo":[],"chips":[)" + chip + R"(],"gameID":"g","schemaVersion":1010,"tick":1010})";
}

// Whole strings are compared, so key order, spacing and number format are all fixed. Whole doubles
// appear without a decimal point, as in 145000.
TEST(SimWorldSnapshot, EncodingIsCompactSortedAndExact) {
  const SimWorldSnapshot empty(1010, "gloamhold", 1010, {}, {});
  EXPECT_EQ(empty.encodeDeterministicJSON(),
            R"({"cargo":[],"chips":[],"gameID":"gloamhold","schemaVersion":1010,"tick":1010})");

  const SimWorldSnapshot oneChip(1010, "g", 1010, {}, {SimPlacedChip("s5", K::quantumJunction, 0, 2, 1)});
  EXPECT_EQ(oneChip.encodeDeterministicJSON(), snapshotWithChip(kChip));

  // Version 7 and tick 0 differ, unlike the 1010 used for both elsewhere, so swapping the two
  // fields would show here.
  const SimWorldSnapshot oneBody(7, "g", 0, {SimCargoBody("Crate", {0, 2.5, 0}, 320, 145000, 2.4)}, {});
  EXPECT_EQ(
      oneBody.encodeDeterministicJSON(),
      R"({"cargo":[{"crackCount":0,"currentValueUSD":145000,"impactThresholdG":2.4,"initialValueUSD":145000,)"
      R"("integrity":1,"label":"Crate","massKg":320,"position":{"x":0,"y":2.5,"z":0},)"
      R"("velocity":{"x":0,"y":0,"z":0}}],"chips":[],"gameID":"g","schemaVersion":7,"tick":0})");
}

TEST(SimWorldSnapshot, DecodingTheEncodingLosesNothing) {
  // Gathers values that careless number or text handling would damage: escapes and non-ASCII text,
  // negative zero, a third, the smallest subnormal double and a velocity beyond 2^53.
  SimCargoBody awkward("Caf\u00e9 \"crate\"\n\u2603", {0.1, -0.0, 1.0 / 3.0}, 1e300, 4.9406564584124654e-324,
                       -2.2250738585072014e-308);
  awkward.velocity = {123456789012345678.0, 1e22, -1e-7};
  awkward.crackCount = std::numeric_limits<std::int64_t>::max();
  const SimWorldSnapshot snapshots[] = {
      exporterSnapshot(),
      SimWorldSnapshot(std::numeric_limits<std::int64_t>::min(), "",
                       std::numeric_limits<std::uint64_t>::max(), {awkward, droppedCrate()},
                       {SimPlacedChip("\u00e9", K::superconductor, -5, INT64_MAX, 9)}),
      SimWorldSnapshot(1, "tick above 2^53", (std::uint64_t{1} << 53) + 1, {}, {}),
  };
  for (const SimWorldSnapshot& snapshot : snapshots) {
    const std::string bytes = snapshot.encodeDeterministicJSON();
    const SimWorldSnapshot decoded = SimWorldSnapshot::decodeDeterministicJSON(bytes);
    EXPECT_EQ(decoded, snapshot) << bytes;
    EXPECT_EQ(decoded.tick, snapshot.tick);
    EXPECT_EQ(decoded.encodeDeterministicJSON(), bytes);
    // Encoding must not alter the snapshot or depend on earlier calls.
    EXPECT_EQ(snapshot.encodeDeterministicJSON(), bytes) << "encoding twice gives the same bytes";
    const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    // The overload for raw bytes must give the same result as the one for strings.
    EXPECT_EQ(SimWorldSnapshot::decodeDeterministicJSON(std::span<const std::uint8_t>(raw)), snapshot);
  }
  const std::string maxTick = snapshots[1].encodeDeterministicJSON();
  EXPECT_NE(maxTick.find(R"("tick":18446744073709551615})"), std::string::npos) << maxTick;
  const double negativeZero = SimWorldSnapshot::decodeDeterministicJSON(maxTick).cargo[0].position.y;
  // Needs its own check, since -0.0 == 0.0 lets snapshot equality pass even when the sign is lost.
  EXPECT_TRUE(std::signbit(negativeZero));
}

// JSON has no form for NaN or infinity, so encoding must throw and name the exact field.
TEST(SimWorldSnapshot, NonFiniteNumbersFailTheEncode) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  struct Field {
    std::string path;
    std::function<void(SimCargoBody&, double)> set;
  };
  const Field fields[] = {
      {"cargo[1].position.x", [](SimCargoBody& b, double v) { b.position.x = v; }},
      {"cargo[1].velocity.y", [](SimCargoBody& b, double v) { b.velocity.y = v; }},
      {"cargo[1].massKg", [](SimCargoBody& b, double v) { b.massKg = v; }},
      {"cargo[1].initialValueUSD", [](SimCargoBody& b, double v) { b.initialValueUSD = v; }},
      {"cargo[1].currentValueUSD", [](SimCargoBody& b, double v) { b.currentValueUSD = v; }},
      {"cargo[1].integrity", [](SimCargoBody& b, double v) { b.integrity = v; }},
      {"cargo[1].impactThresholdG", [](SimCargoBody& b, double v) { b.impactThresholdG = v; }},
  };
  for (const Field& field : fields) {
    for (double value : values) {
      // A new snapshot for each value keeps a single bad field in play. The body added next lands
      // at index 1, so the expected path also proves that the index is reported and not just
      // assumed to be 0.
      SimWorldSnapshot snapshot = exporterSnapshot();
      snapshot.cargo.push_back(droppedCrate());
      field.set(snapshot.cargo[1], value);
      try {
        snapshot.encodeDeterministicJSON();
        ADD_FAILURE() << field.path << " = " << value << " was encoded";
      } catch (const SimJsonError& error) {
        EXPECT_EQ(error.kind(), SimJsonErrorKind::invalidValue);
        EXPECT_EQ(error.codingPath(), field.path);
      }
    }
  }
}

TEST(SimWorldSnapshot, DecodingIsStrict) {
  using E = SimJsonErrorKind;
  // A valid body that the cases below damage by text replacement. Their searches depend on this
  // exact spelling; the one for a vector without z ends in two braces and therefore hits velocity,
  // not position.
  const std::string body =
      R"({"crackCount":0,"currentValueUSD":1,"impactThresholdG":2.4,"initialValueUSD":1,"integrity":1,)"
      R"("label":"c","massKg":320,"position":{"x":0,"y":0,"z":0},"velocity":{"x":0,"y":0,"z":0}})";
  struct Case {
    std::string name;
    std::string json;
    E kind;
  };
  // An absent key gives keyNotFound, null gives valueNotFound and the wrong JSON type gives
  // typeMismatch. A value of the right type that does not fit gives dataCorrupted, as does broken
  // syntax: an unknown kind, a tier of 1.5, a negative tick, 2^64 for the tick or 2^63 for the
  // version.
  const Case cases[] = {
      {"kind in the wrong case",
       snapshotWithChip(R"({"col":2,"id":"s5","kind":"quantum junction","row":0,"tier":1})"),
       E::dataCorrupted},
      {"unknown kind", snapshotWithChip(R"({"col":2,"id":"s5","kind":"Flux Capacitor","row":0,"tier":1})"),
       E::dataCorrupted},
      {"kind as a number", snapshotWithChip(R"({"col":2,"id":"s5","kind":6,"row":0,"tier":1})"),
       E::typeMismatch},
      {"missing tier", snapshotWithChip(R"({"col":2,"id":"s5","kind":"Quantum Junction","row":0})"),
       E::keyNotFound},
      {"null tier", snapshotWithChip(R"({"col":2,"id":"s5","kind":"Quantum Junction","row":0,"tier":null})"),
       E::valueNotFound},
      {"tier as text",
       snapshotWithChip(R"({"col":2,"id":"s5","kind":"Quantum Junction","row":0,"tier":"1"})"),
       E::typeMismatch},
      {"fractional tier",
       snapshotWithChip(R"({"col":2,"id":"s5","kind":"Quantum Junction","row":0,"tier":1.5})"),
       E::dataCorrupted},
      {"chip that is a list", snapshotWithChip("[]"), E::typeMismatch},
      {"negative tick", R"({"cargo":[],"chips":[],"gameID":"g","schemaVersion":1,"tick":-1})",
       E::dataCorrupted},
      {"tick past 64 bits",
       R"({"cargo":[],"chips":[],"gameID":"g","schemaVersion":1,"tick":18446744073709551616})",
       E::dataCorrupted},
      {"version past 63 bits",
       R"({"cargo":[],"chips":[],"gameID":"g","schemaVersion":9223372036854775808,"tick":1})",
       E::dataCorrupted},
      {"missing gameID", R"({"cargo":[],"chips":[],"schemaVersion":1,"tick":1})", E::keyNotFound},
      {"null cargo", R"({"cargo":null,"chips":[],"gameID":"g","schemaVersion":1,"tick":1})",
       E::valueNotFound},
      {"cargo not a list", R"({"cargo":{},"chips":[],"gameID":"g","schemaVersion":1,"tick":1})",
       E::typeMismatch},
      {"mass as text",
       R"({"cargo":[)" + std::string(body).replace(body.find("320"), 3, "\"320\"") +
           R"(],"chips":[],"gameID":"g","schemaVersion":1,"tick":1})",
       E::typeMismatch},
      {"body without velocity",
       R"({"cargo":[)" + body.substr(0, body.find(",\"velocity\"")) + "}" +
           R"(],"chips":[],"gameID":"g","schemaVersion":1,"tick":1})",
       E::keyNotFound},
      {"vector without z",
       R"({"cargo":[)" + std::string(body).replace(body.find(R"("y":0,"z":0}})"), 13, R"("y":0}})") +
           R"(],"chips":[],"gameID":"g","schemaVersion":1,"tick":1})",
       E::keyNotFound},
      {"not an object", "[]", E::typeMismatch},
      {"not JSON", "{\"cargo\":", E::dataCorrupted},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeErrorKind(c.json), c.kind) << c.name;
}

// Decoding checks types but not game ranges: a tier of 0, an integrity of 7 and a negative
// threshold come through unchanged. Unknown keys are ignored at the top level and inside chips and
// bodies.
TEST(SimWorldSnapshot, DecodingTakesValuesAsTheyStand) {
  const SimWorldSnapshot lowTier = SimWorldSnapshot::decodeDeterministicJSON(
      snapshotWithChip(R"({"col":2,"id":"s5","kind":"Quantum Junction","row":0,"tier":0,"extra":true})"));
  EXPECT_EQ(lowTier.chips.at(0).tier, 0);

  const std::string lightBody =
      R"({"cargo":[{"crackCount":3,"currentValueUSD":1,"impactThresholdG":-2,"initialValueUSD":1,"integrity":7,)"
      R"("label":"c","massKg":0.5,"position":{"x":0,"y":0,"z":0},"velocity":{"x":0,"y":0,"z":0},"colour":"red"}],)"
      R"("chips":[],"gameID":"g","schemaVersion":1,"tick":1,"future":{"nested":[1,2]}})";
  const SimWorldSnapshot decoded = SimWorldSnapshot::decodeDeterministicJSON(lightBody);
  EXPECT_EQ(decoded.cargo.at(0).massKg, 0.5);
  EXPECT_EQ(decoded.cargo.at(0).integrity, 7.0);
  EXPECT_EQ(decoded.cargo.at(0).crackCount, 3);
  EXPECT_EQ(decoded.cargo.at(0).impactThresholdG, -2.0);
}

TEST(SimWorldSnapshot, EqualityComparesEveryPart) {
  const SimWorldSnapshot base = exporterSnapshot();
  EXPECT_EQ(base, exporterSnapshot());

  SimWorldSnapshot composed = base;
  SimWorldSnapshot decomposed = base;
  composed.gameID = "\u00c5rhus";
  decomposed.gameID = "A\u030arhus";
  // Names compare by canonical equivalence, so the precomposed and combining spellings of the same
  // letter are equal although their bytes differ.
  EXPECT_EQ(composed, decomposed);

  // Each change alone must break equality. NaN does so because it compares unequal to everything,
  // and swapping two chips does so because list order counts.
  const std::function<void(SimWorldSnapshot&)> changes[] = {
      [](SimWorldSnapshot& s) { s.schemaVersion = 1011; },
      [](SimWorldSnapshot& s) { s.gameID = "other"; },
      [](SimWorldSnapshot& s) { s.tick = 1011; },
      [](SimWorldSnapshot& s) { s.cargo[0].velocity.x = std::numeric_limits<double>::quiet_NaN(); },
      [](SimWorldSnapshot& s) { s.cargo.clear(); },
      [](SimWorldSnapshot& s) { std::swap(s.chips[0], s.chips[1]); },
      [](SimWorldSnapshot& s) { s.chips[4].tier = 2; },
  };
  for (const auto& change : changes) {
    SimWorldSnapshot changed = base;
    change(changed);
    EXPECT_NE(changed, base);
  }
}

}  // namespace
