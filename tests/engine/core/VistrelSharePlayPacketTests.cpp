#include "engine/core/VistrelSharePlayPacket.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/VistrelSharePlayActivity.h"
#include "platform/foundation/Json.h"

namespace {

// These limits lie far beyond 2^53, where a double stops holding every integer, so a number that
// passed through floating point would come back changed.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

struct WireCase {
  const char* name;
  VistrelSharePlayPacket packet;
  const char* json;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class PacketWire : public ::testing::TestWithParam<WireCase> {};

// The text comparison fixes key order and the absence of spaces, which a round trip alone would
// not notice.
TEST_P(PacketWire, EncodesExactlyAndRoundTrips) {
  const WireCase& c = GetParam();
  const std::string encoded = c.packet.encodedJSON();
  EXPECT_EQ(encoded, c.json);
  auto decoded = VistrelSharePlayPacket::decodeJSON(encoded);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), c.packet);
}

// Seeds and generator states use the full unsigned range: 0x8000000000000001 is
// 9223372036854775809, two above the signed maximum. The other fields are signed and may be
// negative. Adjacent raw strings join into one JSON text.
INSTANTIATE_TEST_SUITE_P(
    Packets, PacketWire,
    ::testing::Values(
        WireCase{"MatchReset", VistrelSharePlayPacket::matchReset(0xE4BE20267711ull, 2, 3),
                 R"({"matchReset":{"seed":251505234310929,"modeIndex":2,"realmIndex":3}})"},
        WireCase{"MatchResetMaxSeed", VistrelSharePlayPacket::matchReset(kMaxU64, 0, -1),
                 R"({"matchReset":{"seed":18446744073709551615,"modeIndex":0,"realmIndex":-1}})"},
        WireCase{
            "GameAction", VistrelSharePlayPacket::gameAction(17, 1, 0, 0x8000000000000001ull),
            R"({"gameAction":{"turnNumber":17,"seatIndex":1,"actionID":0,"rngStateBefore":9223372036854775809}})"},
        WireCase{"GameActionExtremes", VistrelSharePlayPacket::gameAction(kMinI64, kMaxI64, -4, kMaxU64),
                 R"({"gameAction":{"turnNumber":-9223372036854775808,"seatIndex":9223372036854775807,)"
                 R"("actionID":-4,"rngStateBefore":18446744073709551615}})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AcceptCase {
  const char* name;
  const char* json;
  VistrelSharePlayPacket expected;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class PacketAccepts : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(PacketAccepts, Decodes) {
  auto decoded = VistrelSharePlayPacket::decodeJSON(std::string_view(GetParam().json));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), GetParam().expected);
}

// Unknown keys do not count toward the one-case rule, so "extra" beside "gameAction" is still a
// single case. Inner keys may come in another order than the encoder writes. A seed of -0 equals 0
// and passes, although the field is unsigned.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PacketAccepts,
    ::testing::Values(
        AcceptCase{
            "UnknownOuterKeyIgnored",
            R"({"extra":{"seed":1},"gameAction":{"turnNumber":1,"seatIndex":0,"actionID":2,"rngStateBefore":5}})",
            VistrelSharePlayPacket::gameAction(1, 0, 2, 5)},
        AcceptCase{"UnknownInnerKeyIgnored",
                   R"({"matchReset":{"realmIndex":1,"bonus":true,"modeIndex":3,"seed":9}})",
                   VistrelSharePlayPacket::matchReset(9, 3, 1)},
        AcceptCase{"WhiteSpaceAnywhere",
                   " {\n \"matchReset\" : { \"seed\" : 0 , \"modeIndex\" : 0 , \"realmIndex\" : 0 } }\n",
                   VistrelSharePlayPacket::matchReset(0, 0, 0)},
        AcceptCase{"NegativeZeroIsAnInteger", R"({"matchReset":{"seed":-0,"modeIndex":-0,"realmIndex":0}})",
                   VistrelSharePlayPacket::matchReset(0, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
  const char* name;
  const char* json;
  // The refusal is the key-count rule with its exact description.
  bool keyCountRule = false;
};

void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

class PacketRefuses : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(PacketRefuses, FailsWithAnError) {
  const RefuseCase& c = GetParam();
  auto decoded = VistrelSharePlayPacket::decodeJSON(std::string_view(c.json));
  // Has to stop the test, because the lines below read the error, which exists just on failure.
  ASSERT_FALSE(decoded.ok());
  EXPECT_FALSE(decoded.error().message.empty());
  if (c.keyCountRule) {
    EXPECT_EQ(decoded.error().domain, VistrelSharePlayPacket::kErrorDomain);
    EXPECT_EQ(decoded.error().code, VistrelSharePlayPacket::kTypeMismatch);
    // The full text is compared, so rewording the message in the decoder breaks this test.
    EXPECT_EQ(decoded.error().message, "Invalid number of keys found, expected one.");
  } else {
    EXPECT_EQ(decoded.error().domain, platform::json::kDomain);
  }
}

// The count covers known case names and is case-sensitive: two in BothCases, none in "{}" or with
// "MatchReset". Past that check, numbers must be written as integers, so 1.0 and 1e2 fail although
// their values are whole. Range cases sit one step outside: 18446744073709551616 is the unsigned
// maximum plus one, and 9223372036854775808 the signed maximum plus one.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PacketRefuses,
    ::testing::Values(
        RefuseCase{"BothCases",
                   R"({"matchReset":{"seed":1,"modeIndex":0,"realmIndex":0},)"
                   R"("gameAction":{"turnNumber":1,"seatIndex":0,"actionID":0,"rngStateBefore":1}})",
                   true},
        RefuseCase{"EmptyObject", "{}", true},
        RefuseCase{"OnlyUnknownKeys", R"({"MatchReset":{},"game_action":{}})", true},
        RefuseCase{"MissingRngState", R"({"gameAction":{"turnNumber":1,"seatIndex":0,"actionID":0}})"},
        RefuseCase{"MissingSeed", R"({"matchReset":{"modeIndex":0,"realmIndex":0}})"},
        RefuseCase{"NegativeSeed", R"({"matchReset":{"seed":-1,"modeIndex":0,"realmIndex":0}})"},
        RefuseCase{"FractionalSeat",
                   R"({"gameAction":{"turnNumber":1,"seatIndex":0.5,"actionID":0,"rngStateBefore":1}})"},
        RefuseCase{"WholeFloatAction",
                   R"({"gameAction":{"turnNumber":1,"seatIndex":0,"actionID":1.0,"rngStateBefore":1}})"},
        RefuseCase{"ExponentTurn",
                   R"({"gameAction":{"turnNumber":1e2,"seatIndex":0,"actionID":1,"rngStateBefore":1}})"},
        RefuseCase{"SeedPastMax",
                   R"({"matchReset":{"seed":18446744073709551616,"modeIndex":0,"realmIndex":0}})"},
        RefuseCase{"ModePastSignedMax",
                   R"({"matchReset":{"seed":1,"modeIndex":9223372036854775808,"realmIndex":0}})"},
        RefuseCase{"RealmBelowSignedMin",
                   R"({"matchReset":{"seed":1,"modeIndex":0,"realmIndex":-9223372036854775809}})"},
        RefuseCase{"NumberAsString", R"({"matchReset":{"seed":"1","modeIndex":0,"realmIndex":0}})"},
        RefuseCase{"NullValue",
                   R"({"gameAction":{"turnNumber":null,"seatIndex":0,"actionID":0,"rngStateBefore":1}})"},
        RefuseCase{"BooleanValue",
                   R"({"gameAction":{"turnNumber":1,"seatIndex":true,"actionID":0,"rngStateBefore":1}})"},
        RefuseCase{"InnerNotObject", R"({"matchReset":[1,0,0]})"},
        RefuseCase{"InnerNull", R"({"gameAction":null})"},
        RefuseCase{"OuterArray", R"([{"matchReset":{"seed":1,"modeIndex":0,"realmIndex":0}}])"},
        RefuseCase{"OuterNumber", "42"}, RefuseCase{"Truncated", R"({"matchReset":{"seed":1,"modeIndex":0,)"},
        RefuseCase{"TrailingGarbage", R"({"matchReset":{"seed":1,"modeIndex":0,"realmIndex":0}}x)"},
        RefuseCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VistrelSharePlayPacket, EqualityNeedsSameCaseAndEveryValue) {
  // Each comparison below changes one field of this packet, so a field left out of equality would
  // be found.
  const auto a = VistrelSharePlayPacket::gameAction(1, 0, 2, 99);
  EXPECT_EQ(a, VistrelSharePlayPacket::gameAction(1, 0, 2, 99));
  EXPECT_NE(a, VistrelSharePlayPacket::gameAction(2, 0, 2, 99));  // turn number only
  EXPECT_NE(a, VistrelSharePlayPacket::gameAction(1, 1, 2, 99));
  EXPECT_NE(a, VistrelSharePlayPacket::gameAction(1, 0, 3, 99));
  EXPECT_NE(a, VistrelSharePlayPacket::gameAction(1, 0, 2, 98));
  // The numbers are all zero on both sides, so the case alone has to make them differ.
  EXPECT_NE(VistrelSharePlayPacket::matchReset(0, 0, 0), VistrelSharePlayPacket::gameAction(0, 0, 0, 0));
}

TEST(VistrelSharePlayPacket, DecodesFromBytes) {
  const std::string text = VistrelSharePlayPacket::matchReset(kMaxU64, 1, 2).encodedJSON();
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // Selects the overload for raw bytes; the other tests pass a string view.
  auto decoded = VistrelSharePlayPacket::decodeJSON(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(decoded.ok());
  // The accessors return null for the case a packet does not hold, so the pointer is tested before
  // it is used.
  ASSERT_NE(decoded.value().asMatchReset(), nullptr);
  EXPECT_EQ(decoded.value().asMatchReset()->seed, kMaxU64);
  EXPECT_EQ(decoded.value().asGameAction(), nullptr);
}

TEST(VistrelSharePlayActivity, MetadataAndEncodedForm) {
  const VistrelSharePlayActivity activity{"GLOAMHOLD", kMaxU64, 3};
  // The two escaped bytes are the UTF-8 form of the middle dot, which keeps the comparison
  // independent of the source file's encoding.
  EXPECT_EQ(activity.metadataTitle(), "GLOAMHOLD \xC2\xB7 2-Player SharePlay");
  EXPECT_EQ(VistrelSharePlayActivity::kMetadataSubtitle, "Play turn-by-turn together in live 3D!");
  EXPECT_EQ(platform::json::encodeCompact(activity.toJSON()),
            R"({"gameTitle":"GLOAMHOLD","initialSeed":18446744073709551615,"modeIndex":3})");

  // Goes through text and a fresh parse, so the decoder sees what a receiver would see and not the
  // encoder's own object.
  auto decoded = VistrelSharePlayActivity::fromJSON(nlohmann::json::parse(activity.toJSON().dump()));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), activity);

  for (const char* key : {"gameTitle", "initialSeed", "modeIndex"}) {
    // Parsed anew in each round, so exactly one key is missing at a time.
    nlohmann::json missing = nlohmann::json::parse(activity.toJSON().dump());
    missing.erase(key);
    EXPECT_FALSE(VistrelSharePlayActivity::fromJSON(missing).ok()) << key;
  }
  // The seed is unsigned, so a negative number is refused and not wrapped to a huge value.
  EXPECT_FALSE(VistrelSharePlayActivity::fromJSON(
                   nlohmann::json::parse(R"({"gameTitle":"G","initialSeed":-5,"modeIndex":0})"))
                   .ok());
}

}  // namespace
