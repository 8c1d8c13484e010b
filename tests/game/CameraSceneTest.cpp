// Camera presets, realm palettes and the tabletop scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "GloamholdTestSupport.h"

namespace {

using gloamtest::Access;
using Phase = GloamholdWorld::CombatPhase;

// Checks the camera shots, realm palettes and scene contents that a world reports. The tests build
// their worlds from a mode and a seed, stage them through Access or the public setters, then read
// the result back. Camera tests converge or step the world before reading the pose, while scene
// tests go through sceneOf, which populates a new builder from the current state. A scene is a
// snapshot, so a test that changes the world has to call sceneOf again to see the effect. The
// constants are unit indices passed to kill.
constexpr std::int64_t kSentinel = 3, kWyrm = 7;

// Active unit 99 matches no unit, so preset 1 has no hero to frame and the tactical crane is
// expected instead. The two rolling rows use different presets and expect the same dice shot,
// which shows that the phase outranks the preset.
TEST(CameraTest, PresetsChooseTheirShots) {
  struct Case {
    std::int64_t preset;
    std::int64_t activeUnit;
    bool rolling;
    const char* label;
    float focal;
  };
  const Case cases[] = {
      {0, 0, false, "30mm Tactical Keep Crane", 30.0f},  {1, 0, false, "45mm Miniature Hero Cam", 45.0f},
      {1, 99, false, "30mm Tactical Keep Crane", 30.0f}, {2, 0, false, "42mm Cinder Wyrm Sanctum", 42.0f},
      {2, 0, true, "50mm Combat Dice Macro", 50.0f},     {1, 0, true, "50mm Combat Dice Macro", 50.0f},
  };
  for (const Case& c : cases) {
    GloamholdWorld world(0, 0);
    Access::setCameraPreset(world, c.preset);
    Access::setActiveUnit(world, c.activeUnit);
    if (c.rolling) Access::setPhase(world, Phase::rollingAttackDice);
    // Jumps to the chosen shot, so the focal length can be compared with its final value without
    // stepping the world through a blend.
    world.convergeCameraImmediately();
    EXPECT_EQ(world.activeCamera().shotLabel, c.label) << c.preset;
    EXPECT_NEAR(world.activeCamera().focalLengthMm, c.focal, 1e-3f) << c.preset;
  }
}

TEST(CameraTest, ConvergedShotsLandOnTheirTargets) {
  GloamholdWorld world(0, 0);
  Access::setCameraPreset(world, 1);
  world.convergeCameraImmediately();
  // The float2 holds world x and world z, so p.y is compared with target.z further down and not
  // with a height.
  const float2 p = GloamholdWorld::worldXZ(world.units()[0].coord);
  const VistrelCameraPose pose = world.activeCamera();
  EXPECT_NEAR(pose.target.x, p.x, 1e-3f);
  EXPECT_NEAR(pose.target.y, 1.2f, 1e-3f);
  EXPECT_NEAR(pose.target.z, p.y, 1e-3f);
  // The handheld sway is at most 0.04 world units.
  EXPECT_NEAR(pose.eye.x, p.x - 5.2f, 0.05f);
  EXPECT_NEAR(pose.eye.y, 7.8f, 0.05f);
  EXPECT_NEAR(pose.fStop, 2.0f, 1e-3f);
  EXPECT_NEAR(pose.rollDeg, 0.0f, 1e-6f) << "no trauma, no roll";

  // Changing the phase alone doesn't move the pose this test reads; the second converge brings the
  // camera to the dice before the midpoint is checked.
  Access::setPhase(world, Phase::rollingAttackDice);
  world.convergeCameraImmediately();
  // The dice shot aims at the point halfway between the two dice, with the eye 7.2 further along
  // z.
  const float3 mid = (world.dice()[0].position + world.dice()[1].position) * 0.5f;
  EXPECT_NEAR(world.activeCamera().target.x, mid.x, 1e-3f);
  EXPECT_NEAR(world.activeCamera().eye.z, mid.z + 7.2f, 0.05f);
}

TEST(CameraTest, TheOrbitEyeNeverDropsBelowSix) {
  // At distance 12 the raw eye heights 12 * sin(pitch) are about 0, 1.2, 2.85 and 11.1. The first
  // three are lifted to the floor of 6, and the last one shows that the floor leaves higher orbits
  // alone.
  for (float pitch : {0.0f, 0.1f, 0.24f, 1.18f}) {
    GloamholdWorld world(0, 0);
    world.setOrbitPitch(pitch);
    world.setOrbitDistance(12.0f);
    world.convergeCameraImmediately();
    EXPECT_GE(world.activeCamera().eye.y, std::max(12.0f * std::sin(pitch), 6.0f) - 0.05f) << pitch;
    EXPECT_NEAR(world.activeCamera().eye.y, std::max(12.0f * std::sin(pitch), 6.0f), 0.05f) << pitch;
  }
}

// Counterpart of the zero roll expected from a converged camera without trauma. The world is
// stepped here instead of converged, and only a nonzero roll is required, so the shake's exact
// size and sign stay free.
TEST(CameraTest, TraumaRollsTheCamera) {
  GloamholdWorld world(0, 0);
  Access::setCameraTrauma(world, 0.42f);
  for (int i = 0; i < 5; ++i) world.step(0.016f);
  EXPECT_NE(world.activeCamera().rollDeg, 0.0f);
}

TEST(CameraTest, CyclingThreeTimesReturnsToTheStart) {
  GloamholdWorld world(0, 0);
  std::vector<std::int64_t> seen;
  for (int i = 0; i < 3; ++i) {
    world.cycleCameraPreset();
    seen.push_back(world.cameraPresetIndex());
  }
  // Pins the order as well as the wrap: the world starts on preset 0, so the third call goes from
  // 2 back to 0.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 0}));
}

TEST(PaletteTest, RealmsSelectTheirPalettes) {
  struct Case {
    std::int64_t realm;
    std::int64_t palette;
  };
  // Realms past the end wrap by four, so 5 gives 1, while negative ones fall to palette 0; a plain
  // modulo wrap would put -1 on 3 and -6 on 2. The value 4000000001 also wraps to 1. Narrowed to
  // 32 signed bits it would become -294967295 and land on 0, so the row guards the full width of
  // the index.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 1}, {-1, 0}, {-6, 0}, {4000000001, 1}};
  std::vector<VistrelEnvironmentPalette> palettes;
  // Realms 0 to 3 supply the reference palettes, so the first four cases compare a realm with
  // itself. The literal values checked near the end tie these references to fixed numbers.
  for (std::int64_t r = 0; r < 4; ++r) {
    GloamholdWorld world(0, 0);
    world.setActiveRealmIndex(r);
    palettes.push_back(world.activeEnvironment());
  }
  for (const Case& c : cases) {
    GloamholdWorld world(0, 0);
    world.setActiveRealmIndex(c.realm);
    EXPECT_EQ(world.activeEnvironment(), palettes[static_cast<std::size_t>(c.palette)]) << c.realm;
  }
  for (const auto& p : palettes) {
    EXPECT_NEAR(length(p.sunDirection), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.waterLevelY, -0.18f);
    EXPECT_FLOAT_EQ(p.mistDensity, 0.014f);
  }
  EXPECT_FLOAT_EQ(palettes[1].starlightFactor, 0.65f);
  EXPECT_FLOAT_EQ(palettes[2].lavaFactor, 0.65f);
  EXPECT_FLOAT_EQ(palettes[3].exposure, 1.12f);
  EXPECT_EQ(palettes[0].sunRadiance, (float3{1.5f, 1.28f, 0.92f}));
  // The comparison below is exact, so the expected direction has to go through normalize as well;
  // rounded literals would not match.
  const float3 sun = normalize(float3{-0.38f, 0.72f, -0.58f});
  EXPECT_EQ(palettes[1].sunDirection, sun);
  EXPECT_TRUE(GloamholdWorld(0, 0).showWaterPlane());
}

// Looks the stem up with find, so a stem without a batch counts as 0. The tests rely on this to
// assert that hidden or dead figures are absent, where at() would throw.
std::size_t instances(const VistrelSceneBuilder& scene, const std::string& stem) {
  const auto it = scene.batchesByStem.find(stem);
  return it == scene.batchesByStem.end() ? 0 : it->second.size();
}

VistrelSceneBuilder sceneOf(const GloamholdWorld& world) {
  VistrelSceneBuilder scene;
  world.populateScene(scene, gloamtest::vault());
  return scene;
}

// Hidden chambers still get their floor, with all 100 tiles of the 10 by 10 board drawn, but their
// figures are left out: no foes appear, and one chest shows where the fully revealed board has
// three.
TEST(SceneTest, TheOpeningBoardShowsOnlyWhatIsRevealed) {
  GloamholdWorld world(0, 0);
  const VistrelSceneBuilder scene = sceneOf(world);
  EXPECT_EQ(instances(scene, "Dungeon_FlagstoneTile_V1"), 100u);
  EXPECT_EQ(instances(scene, "Dungeon_StonePillar_V1"), 12u);
  EXPECT_EQ(instances(scene, "Prop_TorchSconce_V1"), 8u);
  EXPECT_EQ(instances(scene, "Dungeon_BrassArchDoor_V1"), 4u);
  EXPECT_EQ(instances(scene, "Prop_GildedChest_V1"), 1u);
  EXPECT_EQ(instances(scene, "Prop_ArcaneRuneShrine_V1"), 1u);
  EXPECT_EQ(instances(scene, "Foe_BoneSentinel_V1"), 0u);
  EXPECT_EQ(instances(scene, "Boss_CinderWyrm_V1"), 0u);
  EXPECT_EQ(instances(scene, "Hero_StarfireMage_V1"), 1u);
  EXPECT_EQ(instances(scene, "Die_CarvedCombat_V1"), 2u);
  EXPECT_EQ(scene.pointLights.size(), 9u);

  // Floor tiles come row by row (index z * 10 + x); chamber 1 is still hidden.
  const auto& floor = scene.batchesByStem.at("Dungeon_FlagstoneTile_V1");
  const VistrelInstanceGPU& hiddenTile = floor[7 * 10 + 8];
  EXPECT_EQ(hiddenTile.tintAndRough, (float4{0.42f, 0.44f, 0.5f, -1.0f}));
  // Index 72 is tile (2, 7), the active unit's tile. It is marked twice, by the gold tint and by a
  // glow in animParams.z.
  const VistrelInstanceGPU& activeTile = floor[7 * 10 + 2];
  EXPECT_EQ(activeTile.tintAndRough, (float4{1.0f, 0.88f, 0.36f, -1.0f}));
  EXPECT_FLOAT_EQ(activeTile.animParams.z, 0.28f);
  // Tiles (1, 9) and (0, 9) are neighbours in a revealed chamber, and their different tints pin
  // the alternating floor pattern.
  EXPECT_EQ(floor[9 * 10 + 1].tintAndRough.xyz(), (float3{0.84f, 0.8f, 0.74f}));
  EXPECT_EQ(floor[9 * 10 + 0].tintAndRough.xyz(), (float3{0.74f, 0.72f, 0.68f}));
  EXPECT_FLOAT_EQ(floor[0].materialSliceAndScale.y, 1.5f);
  const float2 c = GloamholdWorld::worldXZ({2, 7});
  // Column 3 of the model matrix is the translation, so this ties the row-by-row index to the
  // tile's place in the world.
  EXPECT_EQ(activeTile.modelMatrix[3], (float4{c.x, 0.0f, c.y, 1.0f}));
}

TEST(SceneTest, BossRushShowsEveryFigureAndTheBossLight) {
  GloamholdWorld world(3, 0);
  VistrelSceneBuilder scene = sceneOf(world);
  EXPECT_EQ(instances(scene, "Foe_BoneSentinel_V1"), 3u);
  EXPECT_EQ(instances(scene, "Boss_CinderWyrm_V1"), 1u);
  EXPECT_EQ(instances(scene, "Prop_GildedChest_V1"), 3u);
  EXPECT_EQ(scene.pointLights.size(), 10u);
  const VistrelInstanceGPU& boss = scene.batchesByStem.at("Boss_CinderWyrm_V1").front();
  EXPECT_EQ(boss.animParams, (float4{2.0f, 7.0f, 0.18f, 0.28f}));
  EXPECT_FLOAT_EQ(boss.materialSliceAndScale.x, 1.0f);
  // The y entry of the up column equals the figure's scale as long as the model is only turned
  // about the vertical axis.
  EXPECT_FLOAT_EQ(boss.modelMatrix[1].y, 1.15f);
  EXPECT_FLOAT_EQ(scene.batchesByStem.at("Dungeon_FlagstoneTile_V1")[3 * 10 + 8].tintAndRough.x, 0.76f);

  // Dead units lose their figures, and the boss light goes with the boss, taking the count from 10
  // to 9. The scene is rebuilt afterwards because the earlier one still holds the living figures.
  gloamtest::kill(world, kWyrm);
  gloamtest::kill(world, kSentinel);
  scene = sceneOf(world);
  EXPECT_EQ(instances(scene, "Boss_CinderWyrm_V1"), 0u);
  EXPECT_EQ(instances(scene, "Foe_BoneSentinel_V1"), 2u);
  EXPECT_EQ(scene.pointLights.size(), 9u);
}

TEST(SceneTest, WithoutAnActiveUnitNothingGlows) {
  GloamholdWorld world(0, 0);
  Access::setActiveUnit(world, -1);
  const VistrelSceneBuilder scene = sceneOf(world);
  for (const auto& tile : scene.batchesByStem.at("Dungeon_FlagstoneTile_V1")) {
    EXPECT_EQ(tile.animParams.z, 0.0f);
    EXPECT_NE(tile.tintAndRough.xyz(), (float3{1.0f, 0.88f, 0.36f}));
  }
  EXPECT_EQ(scene.batchesByStem.at("Hero_SunbladePaladin_V1").front().animParams.z, 0.0f);
  // Control case: with the default active unit the same paladin does glow, so the zero above can't
  // come from a figure that never glows.
  GloamholdWorld active(0, 0);
  EXPECT_FLOAT_EQ(sceneOf(active).batchesByStem.at("Hero_SunbladePaladin_V1").front().animParams.z, 0.24f);
}

TEST(SceneTest, AnOpenDoorSwingsAsideAndTheUsedShrineDims) {
  GloamholdWorld world(0, 0);
  // Copies the batch, because the scene returned by sceneOf is a temporary that dies at the end of
  // this statement; a reference into it would dangle.
  const auto closed = sceneOf(world).batchesByStem.at("Dungeon_BrassArchDoor_V1");
  Access::doors(world)[0].isOpen = true;
  Access::doors(world)[1].isOpen = true;
  Access::setShrineUsed(world, true);
  const VistrelSceneBuilder scene = sceneOf(world);
  const auto& open = scene.batchesByStem.at("Dungeon_BrassArchDoor_V1");
  for (std::size_t d : {0u, 1u}) {
    // Recovers the turn about the vertical axis from the matrix's third column, the direction the
    // door's local z axis points. An open door must differ from its closed yaw by 1.35 radians,
    // about 77 degrees.
    const float yawClosed = std::atan2(closed[d].modelMatrix[2].x, closed[d].modelMatrix[2].z);
    const float yawOpen = std::atan2(open[d].modelMatrix[2].x, open[d].modelMatrix[2].z);
    EXPECT_NEAR(yawOpen - yawClosed, 1.35f, 1e-5f) << d;
    EXPECT_EQ(open[d].tintAndRough.xyz(), (float3{0.88f, 0.95f, 0.82f}));
    EXPECT_EQ(closed[d].tintAndRough.xyz(), (float3{1.0f, 0.84f, 0.42f}));
  }
  // Door 1 joins tiles in one column, so it stands unturned when closed.
  EXPECT_NEAR(std::atan2(closed[1].modelMatrix[2].x, closed[1].modelMatrix[2].z), 0.0f, 1e-6f);
  // Columns 4 and 5 are centred on x = -0.975 and 0.975, so a door at x = 0 stands midway between
  // them.
  EXPECT_EQ(closed[0].modelMatrix[3], (float4{0.0f, 0.24f, 4.875f, 1.0f}));
  const VistrelInstanceGPU& shrine = scene.batchesByStem.at("Prop_ArcaneRuneShrine_V1").front();
  EXPECT_EQ(shrine.animParams, (float4{3.0f, 1.2f, 0.08f, 0.35f}));
  const float2 shrineTile = GloamholdWorld::worldXZ({1, 2});
  EXPECT_EQ(shrine.modelMatrix[3], (float4{shrineTile.x, 0.26f, shrineTile.y, 1.0f}));
  // Checks worldXZ itself against a plain number, since the line above uses it for the expected
  // value: 1.95 * (1 - 4.5) = -6.825.
  EXPECT_NEAR(shrine.modelMatrix[3].x, -6.825f, 1e-5f);
}

TEST(SceneTest, SconcesFlickerWithTheClock) {
  GloamholdWorld world(0, 0);
  const VistrelSceneBuilder before = sceneOf(world);
  world.step(0.05f);
  const VistrelSceneBuilder after = sceneOf(world);
  EXPECT_NE(before.pointLights[0].colorAndPower.w, after.pointLights[0].colorAndPower.w);
  // Light 0 has no phase offset, so only the clock matters. At 0.05 seconds the sine of 0.475 is
  // about 0.457, which gives a factor near 1.073 and a power near 2.146.
  const float f = 1.0f + 0.16f * std::sin(9.5f * world.elapsedSeconds() + 2.1f * 0.0f);
  EXPECT_FLOAT_EQ(after.pointLights[0].colorAndPower.w, 2.0f * f);
  EXPECT_EQ(after.pointLights[0].posAndRadius, (float4{1.95f * -0.5f, 2.59f, 1.95f * -3.5f + 0.45f, 11.5f}));
}

TEST(SceneTest, OpenedChestsShrinkAndDim) {
  GloamholdWorld world(0, 0);
  Access::chests(world)[0].isOpened = true;
  const VistrelInstanceGPU chest = sceneOf(world).batchesByStem.at("Prop_GildedChest_V1").front();
  EXPECT_EQ(chest.tintAndRough.xyz(), (float3{0.55f, 0.52f, 0.48f}));
  EXPECT_EQ(chest.animParams.z, 0.0f);
  // A column's length is the model's scale whatever its yaw, so this reads the shrink to 0.65
  // without knowing which way the chest faces.
  EXPECT_NEAR(length(chest.modelMatrix[0].xyz()), 0.65f, 1e-6f);
}

TEST(VaultSpecTest, NamesEveryStemTheSceneUses) {
  const VistrelVaultSpec& spec = GloamholdWorld::vaultSpec();
  EXPECT_EQ(spec.vaultSubfolderName, "GloamholdVault");
  EXPECT_EQ(spec.pakFilename, "gloamhold_dungeon_vault.vhpak");
  EXPECT_TRUE(spec.fallbackAbsoluteVaultPath.starts_with("/"));
  ASSERT_EQ(spec.bespokeStems.size(), 13u);
  EXPECT_EQ(spec.bespokeStems.front(), "Dungeon_FlagstoneTile_V1");
  EXPECT_EQ(spec.bespokeStems.back(), "Die_CarvedCombat_V1");
  EXPECT_EQ(spec.centeredOriginStems, (std::set<std::string>{"Die_CarvedCombat_V1"}));
  EXPECT_FALSE(spec.includeHearthstockPerimeterTrees);

  // Mode 3 has the whole board revealed, so foes and boss are among the stems checked. The check
  // runs one way: a stem drawn but not listed fails, while a listed stem that is not drawn passes
  // here.
  GloamholdWorld world(3, 0);
  for (const auto& [stem, batch] : sceneOf(world).batchesByStem) {
    EXPECT_NE(std::find(spec.bespokeStems.begin(), spec.bespokeStems.end(), stem), spec.bespokeStems.end())
        << stem;
  }
}

}  // namespace
