// Population of the tabletop scene, and the meshes the world names.

#include <cmath>
#include <numbers>

#include "game/GloamholdSettings.h"
#include "game/GloamholdWorld.h"

namespace {

constexpr float kNoRoughOverride = -1.0f;
constexpr float kUVScale = 1.2f;
constexpr float kFloorUVScale = 1.5f;
constexpr float kNormalStrength = 0.9f;
constexpr float kSSSWrap = 0.15f;

constexpr const char* kFloorStem = "Dungeon_FlagstoneTile_V1";
constexpr const char* kPillarStem = "Dungeon_StonePillar_V1";
constexpr const char* kDoorStem = "Dungeon_BrassArchDoor_V1";
constexpr const char* kSconceStem = "Prop_TorchSconce_V1";
constexpr const char* kChestStem = "Prop_GildedChest_V1";
constexpr const char* kShrineStem = "Prop_ArcaneRuneShrine_V1";
constexpr const char* kDieStem = "Die_CarvedCombat_V1";

struct Pillar {
  float u;  // tiles from the board centre along x
  float v;  // tiles from the board centre along z
  bool hasSconce;
};

// A pillar's place in this list also sets the flicker phase of its sconce, so reordering the rows
// changes how the torches flicker.
constexpr Pillar kPillars[] = {
    {-0.5f, -3.5f, true}, {-0.5f, -1.5f, false}, {-0.5f, 1.5f, true}, {-0.5f, 4.5f, false},
    {-3.5f, 0.5f, true},  {-0.5f, 0.5f, false},  {1.5f, 0.5f, false}, {3.5f, 0.5f, true},
    {-4.8f, -4.8f, true}, {4.8f, -4.8f, true},   {-4.8f, 4.8f, true}, {4.8f, 4.8f, true},
};

constexpr float3 uniformScale(float s) { return {s, s, s}; }

// Every push of the scene shares the roughness, normal and wrap lanes; only the floor has its own
// texture scale.
void pushPiece(VistrelSceneBuilder& into, const char* stem, const float4x4& matrix, float3 tint,
               float emissiveBoost, float tintMix, float pbrSlice, float animMode = 0.0f, float phase = 0.0f,
               float uvScale = kUVScale) {
  into.push(stem, matrix, tint, kNoRoughOverride, animMode, phase, emissiveBoost, tintMix, pbrSlice, uvScale,
            kNormalStrength, kSSSWrap);
}

}  // namespace

// Lists the meshes to be found in the vault. The fixed props use the same constants as the calls
// that draw them, so the two cannot drift apart, while figures are drawn by each unit's own
// meshStem, which has to match a name listed here.
const VistrelVaultSpec& GloamholdWorld::vaultSpec() {
  static const VistrelVaultSpec spec{
      "GloamholdVault",
      "gloamhold_dungeon_vault.vhpak",
      std::string(GloamholdSettings::kFallbackAbsoluteVaultPath),
      {kFloorStem, kPillarStem, kDoorStem, kSconceStem, kChestStem, kShrineStem, "Hero_SunbladePaladin_V1",
       "Hero_StarfireMage_V1", "Hero_EmeraldRanger_V1", "Foe_BoneSentinel_V1", "Foe_ObsidianGargoyle_V1",
       "Boss_CinderWyrm_V1", kDieStem},
      {kDieStem},
      false,
  };
  return spec;
}

// Rebuilds the whole scene from the current match state and changes nothing in the world. What is
// hidden or dimmed follows from the revealed chambers, so no separate visibility state has to be
// kept.
void GloamholdWorld::populateScene(VistrelSceneBuilder& into, const VistrelMeshVault& /*vault*/) const {
  const GloamholdUnit* active = activeUnit();

  for (std::int64_t z = 0; z < 10; ++z) {
    for (std::int64_t x = 0; x < 10; ++x) {
      const GridCoord tile{x, z};
      const float2 c = worldXZ(tile);
      const std::int64_t chamber = chamberIndex(tile);
      const bool isActiveTile = active != nullptr && active->coord == tile;
      float3 tint;
      // The first match wins: the active unit's tile is highlighted before anything else, and an
      // unrevealed chamber is dimmed before its own colour can show. The chequer comes last, so
      // tile 2, 3 with the odd sum 5 gets the darker shade.
      if (isActiveTile) {
        tint = {1.0f, 0.88f, 0.36f};
      } else if (!isChamberRevealed(chamber)) {
        tint = {0.42f, 0.44f, 0.5f};
      } else if (chamber == 3) {
        tint = {0.76f, 0.62f, 0.58f};
      } else if ((x + z) % 2 == 0) {
        tint = {0.84f, 0.8f, 0.74f};
      } else {
        tint = {0.74f, 0.72f, 0.68f};
      }
      pushPiece(into, kFloorStem, VistrelSceneBuilder::trs({c.x, 0.0f, c.y}, 0.0f, {1.04f, 1.0f, 1.04f}),
                tint, isActiveTile ? 0.28f : 0.0f, 0.68f, 0.0f, 0.0f, 0.0f, kFloorUVScale);
    }
  }

  for (std::size_t i = 0; i < std::size(kPillars); ++i) {
    const Pillar& pillar = kPillars[i];
    const float px = tileSpacing * pillar.u;
    const float pz = tileSpacing * pillar.v;
    pushPiece(into, kPillarStem, VistrelSceneBuilder::trs({px, 0.24f, pz}, 0.0f, {0.95f, 1.05f, 0.95f}),
              {1.0f, 1.0f, 1.0f}, 0.0f, 0.22f, 0.0f);
    if (!pillar.hasSconce) continue;
    // Swings between 0.84 and 1.16. The index shifts each torch by 2.1 radians so that they do not
    // pulse together, and the same value drives the glow of the mesh and its light, which keeps
    // the two in step.
    const float flicker = 1.0f + 0.16f * std::sin(9.5f * elapsedSeconds_ + 2.1f * static_cast<float>(i));
    pushPiece(into, kSconceStem, VistrelSceneBuilder::trs({px, 1.79f, pz + 0.35f}, 0.0f, uniformScale(0.95f)),
              {1.0f, 1.0f, 1.0f}, 0.45f * flicker, 0.15f, 3.0f);
    into.addPointLight({px, 2.59f, pz + 0.45f}, 11.5f, {1.0f, 0.64f, 0.24f}, 2.0f * flicker);
  }

  // A door stands midway between its two tiles. Tiles with the same x are neighbours along z and
  // need no turn; otherwise the door is turned a quarter. Being open adds 1.35 radians, about 77
  // degrees.
  for (const GloamholdDoor& door : doors_) {
    const float2 a = worldXZ(door.tileA);
    const float2 b = worldXZ(door.tileB);
    // An open door is swung aside about its hinge.
    const float yaw =
        (door.tileA.x == door.tileB.x ? 0.0f : std::numbers::pi_v<float> / 2) + (door.isOpen ? 1.35f : 0.0f);
    const float3 tint = door.isOpen ? float3{0.88f, 0.95f, 0.82f} : float3{1.0f, 0.84f, 0.42f};
    pushPiece(
        into, kDoorStem,
        VistrelSceneBuilder::trs({(a.x + b.x) * 0.5f, 0.24f, (a.y + b.y) * 0.5f}, yaw, uniformScale(0.95f)),
        tint, 0.0f, 0.28f, 3.0f);
  }

  for (const GloamholdChest& chest : chests_) {
    // Leaving the chest out keeps the contents of a closed chamber from showing. An opened chest
    // stays on the board, smaller, duller and without glow.
    if (!isChamberRevealed(chest.chamber)) continue;
    const float2 c = worldXZ(chest.coord);
    const bool opened = chest.isOpened;
    pushPiece(into, kChestStem,
              VistrelSceneBuilder::trs({c.x, 0.26f, c.y}, 0.4f, uniformScale(opened ? 0.65f : 0.88f)),
              opened ? float3{0.55f, 0.52f, 0.48f} : float3{1.0f, 0.86f, 0.3f}, opened ? 0.0f : 0.25f, 0.35f,
              3.0f);
  }

  // Unlike chests, the shrine is drawn even before its chamber is revealed. Using it lowers the
  // glow of the mesh from 0.42 to 0.08, while its point light stays the same.
  const float2 shrine = worldXZ(shrineCoord);
  pushPiece(into, kShrineStem,
            VistrelSceneBuilder::trs({shrine.x, 0.26f, shrine.y}, 0.0f, uniformScale(0.95f)),
            {0.38f, 0.84f, 1.0f}, shrineUsedThisRound_ ? 0.08f : 0.42f, 0.35f, 1.0f, 3.0f, 1.2f);
  into.addPointLight({shrine.x, 2.2f, shrine.y}, 9.5f, {0.32f, 0.78f, 1.0f}, 2.2f);

  for (const GloamholdUnit& unit : units_) {
    // Hides the fallen, and monsters in unrevealed chambers, by the same rule that validTargets()
    // applies, so a figure that can be attacked is also visible.
    if (unit.hp < 1 || (!unit.isHero && !isChamberRevealed(unit.chamber))) continue;
    const float2 c = worldXZ(unit.coord);
    const bool isActive = active != nullptr && active->id == unit.id;
    // The highlight of the active unit replaces the boss's standing glow and is not added to it.
    const float emissive = isActive ? 0.24f : (unit.isBoss ? 0.18f : 0.0f);
    pushPiece(
        into, unit.meshStem.c_str(),
        VistrelSceneBuilder::trs({c.x, 0.25f, c.y}, unit.worldYaw, uniformScale(unit.isBoss ? 1.15f : 0.92f)),
        unit.tintRGB, emissive, 0.28f, unit.isHero ? 3.0f : 1.0f, unit.isBoss ? 2.0f : 0.0f,
        static_cast<float>(unit.id));
    if (unit.isBoss) into.addPointLight({c.x, 2.8f, c.y}, 11.0f, {1.0f, 0.42f, 0.16f}, 2.5f);
  }

  // Dice are drawn whenever the list holds any, whatever the phase. They need a full quaternion
  // because they tumble about every axis, while figures only turn about the vertical.
  for (const VistrelDieBody& die : dice_) {
    pushPiece(into, kDieStem, VistrelSceneBuilder::quatTRS(die.position, die.orientation, 0.95f), die.tintRGB,
              0.0f, 0.18f, 3.0f);
  }
}
