// Records, catalogs, board geometry, the generator and match set-up.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "GloamholdTestSupport.h"
#include "game/GloamholdModes.h"
#include "game/GloamholdWorld.h"
#include "platform/foundation/Json.h"

namespace {

using gloamtest::Access;

// Pins exact starting values of a match: grid tiles and their JSON form, board geometry, the
// random sequence, seats, units, doors and catalog texts. Tests that need a match build a world
// from a mode index and a seed, then read it back through its accessors. Where a test stages a
// situation, it goes through the support helpers or the world's own setters before calling the
// check under test. Unit order is a shared assumption: indices 0 to 2 are the heroes, 3 to 7 the
// foes, and 7 the boss, so reordering the roster breaks several tests at once.
constexpr std::uint64_t kDefaultSeed = 0xE4BE20267711ULL;

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose top two bits are
// 10. For "é", stored as C3 A9, C3 masks to C0 and is counted while A9 masks to 80 and is not,
// giving 1. The input must be valid UTF-8 for the count to mean anything.
std::size_t codePoints(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(GridCoordTest, EncodesAsXAndZObject) {
  const auto text = platform::json::encodeCompact(GridCoord(3, 8).toJSON());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"x":3,"z":8})");
  // The keys arrive in the opposite order to the encoder's, so decoding has to go by name and not
  // by position.
  auto decoded = GridCoord::fromJSON(nlohmann::json::parse(R"({"z":8,"x":3})"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), GridCoord(3, 8));
}

TEST(GridCoordTest, DecodeRefusesMissingOrMistypedKeys) {
  // Each text breaks one condition: a missing z, a missing x, a fraction that must not be
  // truncated to 3, a number sent as a string, and an array in place of an object. Decoding
  // reports these through ok().
  for (const char* text : {R"({"x":3})", R"({"z":8})", R"({"x":3.5,"z":8})", R"({"x":"3","z":8})", "[3,8]"}) {
    EXPECT_FALSE(GridCoord::fromJSON(nlohmann::json::parse(text)).ok()) << text;
  }
}

TEST(GridCoordTest, ManhattanAndHashFollowBothFields) {
  // The distance is |2-5| + |7-3| = 3 + 4 = 7, and swapping the two ends must not change it.
  EXPECT_EQ(GridCoord(2, 7).manhattan(GridCoord(5, 3)), 7);
  EXPECT_EQ(GridCoord(5, 3).manhattan(GridCoord(2, 7)), 7);
  // A hash that merely added or xored the two fields would give (1,2) and (2,1) the same value.
  EXPECT_NE(std::hash<GridCoord>{}(GridCoord(1, 2)), std::hash<GridCoord>{}(GridCoord(2, 1)));
}

TEST(BoardGeometryTest, ChambersSplitTheBoardIntoQuarters) {
  struct Case {
    GridCoord tile;
    std::int64_t chamber;
  };
  // The split lies between 4 and 5 on both axes. Low x with high z is chamber 0, high x with high
  // z is 1, low x with low z is 2, and high x with low z is 3. The first four tiles meet at the
  // centre, where an off-by-one comparison would show; the rest are corners and inner tiles.
  const Case cases[] = {{{4, 5}, 0}, {{5, 5}, 1}, {{4, 4}, 2}, {{5, 4}, 3}, {{0, 9}, 0},
                        {{9, 9}, 1}, {{0, 0}, 2}, {{9, 0}, 3}, {{2, 7}, 0}, {{8, 1}, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(GloamholdWorld::chamberIndex(c.tile), c.chamber) << c.tile.x << "," << c.tile.z;
  }
}

TEST(BoardGeometryTest, TileCentresAreSpacedAroundTheOrigin) {
  // Tiles are 1.95 apart and centred on the origin, so index i lies at (i - 4.5) * 1.95. Index 0
  // gives -8.775, 1 gives -6.825, 2 gives -4.875 and 9 gives 8.775. The y of the returned pair
  // carries the tile's z.
  const float2 corner = GloamholdWorld::worldXZ({0, 0});
  EXPECT_FLOAT_EQ(corner.x, -8.775f);
  EXPECT_FLOAT_EQ(corner.y, -8.775f);
  const float2 shrine = GloamholdWorld::worldXZ({1, 2});
  EXPECT_FLOAT_EQ(shrine.x, -6.825f);
  EXPECT_FLOAT_EQ(shrine.y, -4.875f);
  const float2 far = GloamholdWorld::worldXZ({9, 9});
  EXPECT_FLOAT_EQ(far.x, 8.775f);
}

TEST(RandomGeneratorTest, XorshiftStarSequenceFromTheDefaultSeed) {
  GloamholdWorld world(0, 0);
  // A constructor seed of 0 leaves the default seed in place, and the literals below depend on
  // starting from it.
  ASSERT_EQ(world.rngState(), kDefaultSeed);
  EXPECT_EQ(world.nextRandom(), 0x693b7a280030984eULL);
  // The value handed out differs from the stored state, because the state is multiplied on output
  // only. Both are pinned, since a peer or a replay that restores the state must continue with the
  // same draws.
  EXPECT_EQ(world.rngState(), 0x60d76c569d29fe26ULL);
  EXPECT_EQ(world.nextRandom(), 0x6f26d23114fa14acULL);
  EXPECT_FLOAT_EQ(world.nextFloat01(), 0.7765365242958069f);
  EXPECT_EQ(world.rngState(), 0xe600bbb749b9112dULL);
}

TEST(RandomGeneratorTest, ZeroStateStaysZeroAndFloatsStayBelowOne) {
  GloamholdWorld world(0, 0);
  // Shifts, xors and a multiplication all map zero to zero, so a generator set to 0 can never
  // leave it.
  world.setRngState(0);
  EXPECT_EQ(world.nextRandom(), 0u);
  EXPECT_EQ(world.rngState(), 0u);

  world.setRngState(kDefaultSeed);
  for (int i = 0; i < 20000; ++i) {
    const float f = world.nextFloat01();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  // The largest possible 24-bit fraction still rounds below 1 in single precision.
  EXPECT_LT(static_cast<float>(0xFFFFFF) / 16777216.0f, 1.0f);
}

TEST(MatchSetupTest, ModeIndexIsClamped) {
  struct Case {
    std::int64_t requested;
    std::int64_t mode;
  };
  // Requests above the last mode fall back to 3 and negative ones to 0, while 2 passes through
  // unchanged. The value 4 is the first one past the end.
  for (const Case c : {Case{7, 3}, Case{-2, 0}, Case{2, 2}, Case{4, 3}}) {
    GloamholdWorld world(0, 0);
    world.configureMode(c.requested, std::nullopt);
    EXPECT_EQ(world.activeModeIndex(), c.mode) << c.requested;
  }
}

TEST(MatchSetupTest, ZeroSeedKeepsTheGeneratorAndOtherSeedsReseed) {
  GloamholdWorld world(0, 0);
  // One draw moves the state off the default seed. Without it, a set-up that wrongly restored the
  // default would still match the saved state.
  world.nextRandom();
  const std::uint64_t before = world.rngState();
  world.configureMode(1, 0);
  EXPECT_EQ(world.rngState(), before);
  world.configureMode(1, std::nullopt);
  EXPECT_EQ(world.rngState(), before);
  world.configureMode(1, 42);
  // A nonzero seed becomes the state as it is, with no mixing step.
  EXPECT_EQ(world.rngState(), 42u);
}

TEST(MatchSetupTest, SeatsFollowTheMode) {
  struct SeatRow {
    const char* name;
    bool human;
    bool overlord;
    float3 colour;
  };
  const float3 gold{0.98f, 0.78f, 0.24f}, blue{0.32f, 0.76f, 1.0f}, red{0.96f, 0.3f, 0.26f};
  // The outer index is the mode and the inner index the seat id. The values are written out here
  // instead of being read from the mode table, so an accidental edit to that table fails this
  // test.
  const std::vector<std::vector<SeatRow>> expected = {
      {{"P1 · Paladin & Ranger", true, false, gold},
       {"P2 · Starfire Mage", true, false, blue},
       {"Keep Overlord", false, true, red}},
      {{"Player 1 · Heroes", true, false, gold}, {"Player 2 · Overlord", true, true, red}},
      {{"Hero Vanguard", true, false, gold}, {"Wyrm Legion", false, true, red}},
      {{"Hero Vanguard", true, false, gold}, {"Wyrm Legion", false, true, red}},
  };
  for (std::int64_t mode = 0; mode < 4; ++mode) {
    GloamholdWorld world(mode, 0);
    const auto& seats = world.seats();
    // The size is asserted because the loop indexes the expected row by the world's seat count.
    ASSERT_EQ(seats.size(), expected[static_cast<std::size_t>(mode)].size()) << mode;
    for (std::size_t i = 0; i < seats.size(); ++i) {
      const SeatRow& row = expected[static_cast<std::size_t>(mode)][i];
      EXPECT_EQ(seats[i].id, static_cast<std::int64_t>(i));
      EXPECT_EQ(seats[i].name, row.name);
      EXPECT_EQ(seats[i].isHuman, row.human);
      EXPECT_EQ(seats[i].isOverlord, row.overlord);
      EXPECT_EQ(seats[i].accentRGB, row.colour);
      EXPECT_EQ(seats[i].relicsFound, 0);
      EXPECT_EQ(seats[i].foesSlain, 0);
    }
    // The mage answers to the second seat only in co-op; the monsters to the last seat.
    EXPECT_EQ(world.units()[1].controllerSeat, mode == 0 ? 1 : 0);
    for (std::size_t u = 3; u < 8; ++u) EXPECT_EQ(world.units()[u].controllerSeat, mode == 0 ? 2 : 1);
  }
}

// Set-up, the mode list and the victory check read everything mode-specific from the mode table,
// so each row alone decides its match.
TEST(MatchSetupTest, EveryModeRowDecidesItsSeatsDoorsAndEndings) {
  const auto& modes = GloamholdModes::all();
  ASSERT_EQ(modes.size(), 4u);
  for (std::size_t m = 0; m < modes.size(); ++m) {
    const GloamholdModeRules& row = modes[m];
    SCOPED_TRACE(row.preset.fullTitle);
    EXPECT_EQ(row.preset.id, static_cast<std::int64_t>(m));
    GloamholdWorld world(row.preset.id, 0);
    EXPECT_EQ(world.modePresets()[m], row.preset);
    EXPECT_EQ(world.activeModeIndex(), row.preset.id);
    ASSERT_EQ(world.seats().size(), row.seats.size());
    for (std::size_t i = 0; i < row.seats.size(); ++i) {
      EXPECT_EQ(world.seats()[i].name, row.seats[i].name);
      EXPECT_EQ(world.seats()[i].isHuman, row.seats[i].isHuman);
      EXPECT_EQ(world.seats()[i].isOverlord, row.seats[i].isOverlord);
    }
    EXPECT_TRUE(row.seats.back().isOverlord);
    EXPECT_EQ(world.units()[1].controllerSeat, row.mageSeat);
    for (const GloamholdDoor& door : world.doors()) EXPECT_EQ(door.isOpen, !row.doorsSealed);
    // Sealed doors leave just the heroes' starting chamber revealed; open doors reveal all four.
    EXPECT_EQ(world.revealedChambers().size(), row.doorsSealed ? 1u : 4u);

    GloamholdWorld won(row.preset.id, 0);
    // The round is set before the check because the victory text includes it. A separate world is
    // used for the defeat, so neither outcome can affect the other.
    Access::setRound(won, 7);
    gloamtest::kill(won, 7);
    won.checkExpeditionVictoryOrDefeat();
    EXPECT_EQ(won.winnerText(), std::optional<std::string>(row.victoryTextInRound(7)));
    // The comparison above takes both sides from the same row, so it could pass with the
    // placeholder still in the text. This confirms that it was replaced.
    EXPECT_EQ(row.victoryTextInRound(7).find("{round}"), std::string::npos);

    GloamholdWorld lost(row.preset.id, 0);
    for (std::int64_t hero : {0, 1, 2}) gloamtest::kill(lost, hero);
    lost.checkExpeditionVictoryOrDefeat();
    EXPECT_EQ(lost.winnerText(), std::optional<std::string>(row.defeatText));
  }
  EXPECT_EQ(modes[2].victoryTextInRound(12), "Heroes Vanquished the Cinder Wyrm in Round 12!");
  // Comparing addresses requires the clamped lookup to return the table's own entry and not an
  // equal copy.
  EXPECT_EQ(&GloamholdModes::clamped(99), &modes.back());
  EXPECT_EQ(&GloamholdModes::clamped(-5), &modes.front());
}

TEST(MatchSetupTest, UnitsDoorsAndChestsAreLaidOut) {
  GloamholdWorld world(0, 0);
  const auto& units = world.units();
  ASSERT_EQ(units.size(), 8u);
  struct Row {
    const char* name;
    const char* stem;
    GridCoord tile;
    std::int64_t chamber, hp, atk, range, armor;
  };
  // A row's position is also the unit's id. The chamber column must agree with the tile: (6,3) has
  // high x and low z, so it belongs to chamber 3.
  const Row rows[] = {
      {"Sunblade Paladin", "Hero_SunbladePaladin_V1", {2, 7}, 0, 24, 5, 1, 1},
      {"Starfire Mage", "Hero_StarfireMage_V1", {1, 7}, 0, 18, 5, 3, 0},
      {"Emerald Ranger", "Hero_EmeraldRanger_V1", {2, 6}, 0, 20, 5, 4, 0},
      {"Bone Sentinel", "Foe_BoneSentinel_V1", {6, 7}, 1, 10, 3, 1, 0},
      {"Crypt Warden", "Foe_BoneSentinel_V1", {8, 6}, 1, 10, 3, 1, 0},
      {"Obsidian Gargoyle", "Foe_ObsidianGargoyle_V1", {2, 2}, 2, 12, 4, 2, 0},
      {"Sanctum Guard", "Foe_BoneSentinel_V1", {6, 3}, 3, 11, 3, 1, 0},
      {"Cinder Wyrm", "Boss_CinderWyrm_V1", {8, 1}, 3, 26, 5, 2, 1},
  };
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(units[i].id, static_cast<std::int64_t>(i));
    EXPECT_EQ(units[i].name, rows[i].name);
    EXPECT_EQ(units[i].meshStem, rows[i].stem);
    EXPECT_EQ(units[i].coord, rows[i].tile);
    EXPECT_EQ(units[i].chamber, rows[i].chamber);
    EXPECT_EQ(units[i].hp, rows[i].hp);
    // The table has one hp column because units start at full health.
    EXPECT_EQ(units[i].maxHP, rows[i].hp);
    EXPECT_EQ(units[i].baseAtk, rows[i].atk);
    EXPECT_EQ(units[i].attackRange, rows[i].range);
    EXPECT_EQ(units[i].armorBonus, rows[i].armor);
    EXPECT_EQ(units[i].skillCooldown, 0);
    EXPECT_EQ(units[i].isHero, i < 3);
    EXPECT_EQ(units[i].isBoss, i == 7);
  }
  // Yaw is in radians: a quarter turn for the paladin and an eighth turn the other way for the
  // boss.
  EXPECT_FLOAT_EQ(units[0].worldYaw, std::numbers::pi_v<float> / 2);
  EXPECT_FLOAT_EQ(units[7].worldYaw, -std::numbers::pi_v<float> / 4);

  ASSERT_EQ(world.doors().size(), 4u);
  EXPECT_EQ(world.doors()[2].tileA, GridCoord(7, 5));
  EXPECT_EQ(world.doors()[3].unlocksChamber, 3);
  for (const auto& door : world.doors()) EXPECT_FALSE(door.isOpen);
  ASSERT_EQ(world.chests().size(), 3u);
  EXPECT_EQ(world.chests()[1].relicName, "Dragonscale Chalice (+5 Party HP)");
  EXPECT_EQ(world.chests()[2].coord, GridCoord(6, 1));
  EXPECT_EQ(world.revealedChambers(), (std::set<std::int64_t>{0}));
  EXPECT_EQ(world.activeUnitIndex(), 0);
  EXPECT_EQ(world.bannerHeadline(), "Sunblade Paladin — Advance & Breach the Brass Keep Doors!");
  EXPECT_EQ(world.bannerSubline(), "2 AP per Hero · Slay the Cinder Wyrm in the Sanctum to Triumph");
}

TEST(MatchSetupTest, BossRushOpensEveryDoorAndWakesEveryUnit) {
  GloamholdWorld world(3, 0);
  for (const auto& door : world.doors()) EXPECT_TRUE(door.isOpen);
  EXPECT_EQ(world.revealedChambers(), (std::set<std::int64_t>{0, 1, 2, 3}));
  for (const auto& u : world.units()) EXPECT_TRUE(world.isUnitActive(u)) << u.name;
}

TEST(MatchSetupTest, ResetClearsTheMatchButKeepsViewAndCues) {
  GloamholdWorld world(2, 5);
  for (int i = 0; i < 12; ++i) world.stepSimulatedPlaytestTurn();
  world.setActiveRealmIndex(2);
  world.setOrbitYaw(0.5f);
  world.cycleCameraPreset();
  const std::int64_t cues = world.soundCueCounter();
  const std::int64_t face = world.lastDieFaceDisplay();
  // The counter has to be above zero here, or the later check that it survives the reset would
  // prove nothing.
  ASSERT_GT(cues, 0);

  // The same mode and seed are used again so that the result can be compared with a newly built
  // world.
  world.configureMode(2, 5);
  EXPECT_EQ(world.roundNumber(), 1);
  EXPECT_EQ(world.remainingAP(), 2);
  EXPECT_FALSE(world.winnerText().has_value());
  EXPECT_EQ(world.phase(), GloamholdWorld::CombatPhase::tacticalReady);
  EXPECT_FALSE(world.pendingTargetUnitIndex().has_value());
  EXPECT_EQ(world.activeRealmIndex(), 2);
  EXPECT_FLOAT_EQ(world.orbitYaw(), 0.5f);
  EXPECT_EQ(world.cameraPresetIndex(), 1);
  EXPECT_EQ(world.soundCueCounter(), cues);
  EXPECT_EQ(world.lastDieFaceDisplay(), face);
  GloamholdWorld fresh(2, 5);
  // The match state is compared piece by piece because the camera settings and cue counter are
  // carried over and need not match those of a new world.
  EXPECT_EQ(world.units(), fresh.units());
  EXPECT_EQ(world.doors(), fresh.doors());
  EXPECT_EQ(world.chests(), fresh.chests());
  EXPECT_EQ(world.seats(), fresh.seats());
}

TEST(MatchSetupTest, NewWorldsAreEqualAndStartSettled) {
  GloamholdWorld a(0, kDefaultSeed);
  GloamholdWorld b(0, kDefaultSeed);
  EXPECT_EQ(gloamtest::dump(a), gloamtest::dump(b));
  EXPECT_EQ(a.activeCamera(), b.activeCamera());
  EXPECT_EQ(a.rngState(), kDefaultSeed);
  EXPECT_EQ(a.lastDieFaceDisplay(), 6);
  EXPECT_EQ(a.soundCueCounter(), 0);
  ASSERT_EQ(a.dice().size(), 2u);
  EXPECT_EQ(a.dice()[0].position, (float3{-11.0f, 0.52f, 8.2f}));
  EXPECT_EQ(a.dice()[1].tintRGB, (float3{0.95f, 0.34f, 0.24f}));
  EXPECT_TRUE(a.dice()[0].isSettled);
  // Sixty steps of 0.1 s settle the orbit shot.
  EXPECT_EQ(a.activeCamera().shotLabel, "30mm Tactical Keep Crane");
  EXPECT_NEAR(a.activeCamera().focalLengthMm, 30.0f, 1e-3f);
}

TEST(CatalogTest, TextsAreTheGamesOwn) {
  GloamholdWorld world(0, 0);
  EXPECT_EQ(world.gameDisplayTitle().at(VistrelLanguage::english), "GLOAMHOLD");
  EXPECT_EQ(world.gameDisplayTitle().size(), 4u);

  const auto modes = world.modePresets();
  ASSERT_EQ(modes.size(), 4u);
  EXPECT_EQ(modes[1].pillShortTitle, "vs Overlord");
  EXPECT_EQ(modes[1].subtitle,
            "Asymmetric 2-player duel: Player 1 leads Heroes, Player 2 commands the Wyrm's Legion!");
  EXPECT_EQ(modes[3].fullTitle, "Cinder Wyrm Sanctum Blitz");
  for (std::size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(modes[i].id, static_cast<std::int64_t>(i));

  EXPECT_EQ(world.realmNames(), (std::vector<std::string>{"Clerestory Torchkeep", "Arcane Sapphire Vault",
                                                          "Molten Cinder Sanctum", "Golden Reliquary Hall"}));

  const auto captions = world.trailerActCaptions();
  ASSERT_EQ(captions.size(), 4u);
  EXPECT_EQ(captions[0].subline, "Swinging Brass Doors · Flickering Sconces · Sculpted Heroes");
  EXPECT_EQ(captions[3].headline, "2P COUCH CO-OP OR OVERLORD DUEL!");

  const auto asc = world.ascMetadataCatalog();
  ASSERT_EQ(asc.size(), 4u);
  EXPECT_EQ(asc[0].localeCode, "en-US");
  EXPECT_EQ(asc[1].localeCode, "es-MX");
  EXPECT_EQ(asc[2].localeCode, "hi");
  EXPECT_EQ(asc[3].localeCode, "pt-BR");
  EXPECT_EQ(asc[0].appName, "Gloamhold: 3D Dungeon Tabletop");
  // The length is counted in code points because each bullet takes three bytes in UTF-8, which
  // would inflate size().
  EXPECT_EQ(codePoints(asc[0].description), 569u);
  EXPECT_NE(asc[0].description.find("\n\n• LIVING MINIATURE KEEP:"), std::string::npos);
  EXPECT_NE(asc[0].description.find("• 2P COUCH CO-OP OR HEROES VS OVERLORD:"), std::string::npos);
  EXPECT_NE(asc[0].description.find("• TACTILE 3D COMBAT DICE:"), std::string::npos);
  EXPECT_TRUE(asc[1].appName.ends_with(": Calabozo 3D"));
  EXPECT_TRUE(asc[2].appName.ends_with(": 3D डंजन बोर्ड"));
  EXPECT_TRUE(asc[3].appName.ends_with(": Masmorra 3D"));
  EXPECT_EQ(asc[2].subtitle, "2-खिलाड़ी को-ऑप और ड्रैगन युद्ध");
  for (const auto& row : asc) {
    // Keywords must not have a space after a comma. The locale is printed on failure because all
    // rows share this check.
    EXPECT_EQ(row.keywords.find(", "), std::string::npos) << row.localeCode;
    EXPECT_FALSE(row.promotionalText.empty());
  }
}

}  // namespace
