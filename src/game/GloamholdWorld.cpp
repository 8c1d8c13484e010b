/*
 * Builds and resets the state of a match and answers basic questions about the board. The
 * constructor sets the camera and dice, then hands over to configureMode(), which can be called
 * again at any time to start afresh and rebuilds seats, doors, chests and units from the mode's
 * rules and a fixed table. Unit order matters throughout: a unit's position is also its id and its
 * place in the turn order. Chambers are computed from tiles, and the revealed ones are held as
 * four bits that decide which monsters may act. Random numbers come from a single stored state, so
 * equal states give equal sequences.
 */
#include "game/GloamholdWorld.h"

#include <algorithm>
#include <numbers>

#include "game/GloamholdCatalogs.h"
#include "game/GloamholdModes.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The Starfire Mage's place in the unit list: the one hero a mode may give a seat of its own.
constexpr std::int64_t kMageUnitId = 1;

// Starting values that configureMode() copies into each new unit. The row number becomes the
// unit's id, and kMageUnitId and the switch in performSkill() depend on it, so reordering rows
// gives units the wrong seats and skills.
struct UnitTemplate {
  const char* name;
  const char* meshStem;
  bool isHero;
  bool isBoss;
  GridCoord tile;
  float worldYaw;
  std::int64_t maxHP;
  std::int64_t baseAtk;
  std::int64_t attackRange;
  std::int64_t armorBonus;
  const char* skillName;
  float3 tintRGB;
};

// The eight figures in unit order. Chambers follow from the tiles.
const UnitTemplate kUnitTemplates[] = {
    {"Sunblade Paladin",
     "Hero_SunbladePaladin_V1",
     true,
     false,
     {2, 7},
     kPi / 2,
     24,
     5,
     1,
     1,
     "Sunblade Aegis",
     {1.0f, 0.84f, 0.32f}},
    {"Starfire Mage",
     "Hero_StarfireMage_V1",
     true,
     false,
     {1, 7},
     kPi / 2,
     18,
     5,
     3,
     0,
     "Chain Starbolt",
     {0.38f, 0.78f, 1.0f}},
    {"Emerald Ranger",
     "Hero_EmeraldRanger_V1",
     true,
     false,
     {2, 6},
     0.0f,
     20,
     5,
     4,
     0,
     "Piercing Volley",
     {0.3f, 0.92f, 0.54f}},
    {"Bone Sentinel",
     "Foe_BoneSentinel_V1",
     false,
     false,
     {6, 7},
     -kPi / 2,
     10,
     3,
     1,
     0,
     "Shield Bash",
     {0.88f, 0.84f, 0.76f}},
    {"Crypt Warden",
     "Foe_BoneSentinel_V1",
     false,
     false,
     {8, 6},
     -kPi / 2,
     10,
     3,
     1,
     0,
     "Shield Bash",
     {0.84f, 0.78f, 0.72f}},
    {"Obsidian Gargoyle",
     "Foe_ObsidianGargoyle_V1",
     false,
     false,
     {2, 2},
     0.0f,
     12,
     4,
     2,
     0,
     "Stone Talons",
     {0.68f, 0.52f, 0.94f}},
    {"Sanctum Guard",
     "Foe_BoneSentinel_V1",
     false,
     false,
     {6, 3},
     -kPi / 2,
     11,
     3,
     1,
     0,
     "Cinder Pike",
     {0.95f, 0.55f, 0.36f}},
    {"Cinder Wyrm",
     "Boss_CinderWyrm_V1",
     false,
     true,
     {8, 1},
     -kPi / 4,
     26,
     5,
     2,
     1,
     "Dragonfire Breath",
     {1.0f, 0.38f, 0.2f}},
};

}  // namespace

GloamholdWorld::GloamholdWorld(std::int64_t modeIndex, std::uint64_t seed) {
  activeCamera_.shotLabel = "32mm Dungeon Crane";
  activeCamera_.eye = {-7.0f, 17.5f, 20.5f};
  activeCamera_.target = {0.0f, 0.9f, 0.0f};
  activeCamera_.up = {0.0f, 1.0f, 0.0f};
  activeCamera_.focalLengthMm = 32.0f;
  activeCamera_.fStop = 2.4f;
  activeCamera_.focusDistanceM = 22.0f;
  activeCamera_.rollDeg = 0.0f;
  restDiceAsNew();

  configureMode(modeIndex, seed);
  // Comes after configureMode() so that the camera converges on the match as it has been set up.
  convergeCameraImmediately();
}

void GloamholdWorld::restDiceAsNew() {
  // Both bodies are replaced whole, so no motion or orientation from an earlier throw can
  // influence the next one.
  dice_ = {VistrelDieBody({-11.0f, 0.52f, 8.2f}, false, {0.95f, 0.88f, 0.74f}),
           VistrelDieBody({-9.6f, 0.52f, 8.6f}, false, {0.95f, 0.34f, 0.24f})};
  lastDieFaceDisplay_ = 6;
}

// --- board geometry and generator ---------------------------------------------------------------

std::int64_t GloamholdWorld::chamberIndex(const GridCoord& tile) {
  // The board splits into quarters: x above 4 adds 1, and z of 4 or less adds 2. Tile {2, 7} is
  // chamber 0, {6, 7} is 1, {2, 2} is 2 and {8, 1} is 3.
  return (tile.x > 4 ? 1 : 0) + (tile.z <= 4 ? 2 : 0);
}

float2 GloamholdWorld::worldXZ(const GridCoord& tile) {
  // The world origin lies midway between tiles 4 and 5, so they sit at -0.5 and +0.5 spacings. The
  // second component is world z.
  return {(static_cast<float>(tile.x) - 4.5f) * tileSpacing,
          (static_cast<float>(tile.z) - 4.5f) * tileSpacing};
}

bool GloamholdWorld::isUnitActive(const GloamholdUnit& unit) const {
  // Heroes can act wherever they stand, while monsters wait until their chamber is revealed.
  return unit.hp > 0 && (unit.isHero || isChamberRevealed(unit.chamber));
}

std::uint64_t GloamholdWorld::nextRandom() {
  // This is the xorshift64* generator. The stored state is the value before the final
  // multiplication, and that is what must be saved or shared to repeat a sequence. A state of zero
  // would yield zeros for ever.
  std::uint64_t s = rngState_;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  rngState_ = s;
  return s * 0x2545F4914F6CDD1DULL;
}

float GloamholdWorld::nextFloat01() {
  // 24 bits convert to float exactly, so the result stays below 1.
  return static_cast<float>(nextRandom() & 0xFFFFFFULL) / 16777216.0f;
}

// --- state readers ------------------------------------------------------------------------------

std::set<std::int64_t> GloamholdWorld::revealedChambers() const {
  std::set<std::int64_t> chambers;
  for (std::int64_t c = 0; c < 4; ++c) {
    if (isChamberRevealed(c)) chambers.insert(c);
  }
  return chambers;
}

bool GloamholdWorld::isChamberRevealed(std::int64_t chamber) const {
  // The range test comes first so that the shift stays valid; a chamber outside 0 to 3 counts as
  // hidden.
  return chamber >= 0 && chamber < 4 && (revealedChamberBits_ & (1u << chamber)) != 0;
}

void GloamholdWorld::revealChamber(std::int64_t chamber) {
  if (chamber >= 0 && chamber < 4) revealedChamberBits_ |= static_cast<std::uint8_t>(1u << chamber);
}

const GloamholdUnit* GloamholdWorld::activeUnit() const {
  // The pointer leads into the unit list, which configureMode() rebuilds, so do not keep it across
  // a new match.
  return isValidUnitIndex(activeUnitIndex_) ? &units_[static_cast<std::size_t>(activeUnitIndex_)] : nullptr;
}

// --- catalogs -----------------------------------------------------------------------------------

std::map<VistrelLanguage, std::string> GloamholdWorld::gameDisplayTitle() const {
  return GloamholdCatalogs::displayTitles();
}

std::vector<VistrelLocalizedASCMetadata> GloamholdWorld::ascMetadataCatalog() const {
  return GloamholdCatalogs::ascMetadata();
}

std::vector<VistrelTrailerActCaption> GloamholdWorld::trailerActCaptions() const {
  return GloamholdCatalogs::trailerActCaptions();
}

std::vector<VistrelModePreset> GloamholdWorld::modePresets() const {
  return GloamholdCatalogs::modePresets();
}

std::vector<std::string> GloamholdWorld::realmNames() const { return GloamholdCatalogs::realmNames(); }

// --- match set-up -------------------------------------------------------------------------------

void GloamholdWorld::configureMode(std::int64_t index, std::optional<std::uint64_t> customSeed) {
  const GloamholdModeRules& rules = GloamholdModes::clamped(index);
  // Stores the id of the rules actually chosen rather than the index passed in, which may have
  // been out of range.
  activeModeIndex_ = rules.preset.id;
  // A missing or zero seed leaves the generator where it was, so a rematch without a seed
  // continues the sequence. Zero is refused because the generator could not leave it.
  if (customSeed.has_value() && *customSeed != 0) rngState_ = *customSeed;

  roundNumber_ = 1;
  remainingAP_ = 2;
  winnerText_.reset();
  heroesWon_.reset();
  shrineUsedThisRound_ = false;
  phase_ = CombatPhase::tacticalReady;
  pendingTargetUnitIndex_.reset();
  // The dice start each match from rest as in a new world: how they lay before the first throw
  // decides its faces, and a peer that joins with a fresh program must throw the same ones.
  restDiceAsNew();
  diceCarrySec_ = 0.0f;

  seats_.clear();
  for (const GloamholdSeatRule& seat : rules.seats) {
    seats_.push_back({static_cast<std::int64_t>(seats_.size()), seat.name, seat.accentRGB, seat.isHuman,
                      seat.isOverlord, 0, 0});
  }
  // Monsters belong to the last seat of the mode, so the rules must list that seat last and may
  // not be empty.
  const auto monsterSeat = static_cast<std::int64_t>(seats_.size()) - 1;

  const bool open = !rules.doorsSealed;
  // The number after the two tiles is the chamber of the second tile, on the far side: {5, 7} lies
  // in 1, {2, 4} in 2, and {7, 4} and {5, 2} in 3. Keep them in step when moving a door.
  doors_ = {{0, {4, 7}, {5, 7}, 1, open},
            {1, {2, 5}, {2, 4}, 2, open},
            {2, {7, 5}, {7, 4}, 3, open},
            {3, {4, 2}, {5, 2}, 3, open}};
  // With sealed doors just bit 0 is set, the chamber where the heroes start, so the monsters in
  // the other three take no turns yet.
  revealedChamberBits_ = open ? 0x0F : 0x01;

  chests_ = {{0, {3, 8}, 0, "Sunforged Gauntlets (+1 Party ATK)", false},
             {1, {8, 8}, 1, "Dragonscale Chalice (+5 Party HP)", false},
             {2, {6, 1}, 3, "Crown of Starfire (+2 Party ATK)", false}};

  units_.clear();
  units_.reserve(std::size(kUnitTemplates));
  for (const UnitTemplate& t : kUnitTemplates) {
    GloamholdUnit unit;
    // Read before the unit is appended, so the id equals its index in the list.
    unit.id = static_cast<std::int64_t>(units_.size());
    unit.name = t.name;
    unit.meshStem = t.meshStem;
    unit.isHero = t.isHero;
    unit.isBoss = t.isBoss;
    // The mode decides the Mage's seat; the other heroes go to seat 0.
    unit.controllerSeat = t.isHero ? (unit.id == kMageUnitId ? rules.mageSeat : 0) : monsterSeat;
    unit.chamber = chamberIndex(t.tile);
    unit.coord = t.tile;
    unit.worldYaw = t.worldYaw;
    unit.hp = t.maxHP;
    unit.maxHP = t.maxHP;
    unit.baseAtk = t.baseAtk;
    unit.attackRange = t.attackRange;
    unit.armorBonus = t.armorBonus;
    unit.skillName = t.skillName;
    unit.skillCooldown = 0;
    unit.tintRGB = t.tintRGB;
    units_.push_back(std::move(unit));
  }

  activeUnitIndex_ = 0;
  // Needs the unit list filled above, since it names the first unit, the one that opens the match.
  bannerHeadline_ = units_.front().name + " — Advance & Breach the Brass Keep Doors!";
  bannerSubline_ = "2 AP per Hero · Slay the Cinder Wyrm in the Sanctum to Triumph";
}
