// The vault that the build generates for the game (tools/vaultbuilder), loaded by the real vault
// from its archive and from loose files, and the hero kits it writes beside it.

#include <unistd.h>

#include "VaultTestSupport.h"
#include "engine/vault/VHMSFormat.h"
#include "engine/vault/VistrelMeshVault.h"
#include "support/ScratchVault.h"

namespace vaulttest {
namespace {

const std::vector<std::string> kGameStems = {
    "Dungeon_FlagstoneTile_V1", "Dungeon_StonePillar_V1",  "Dungeon_BrassArchDoor_V1",
    "Prop_TorchSconce_V1",      "Prop_GildedChest_V1",     "Prop_ArcaneRuneShrine_V1",
    "Hero_SunbladePaladin_V1",  "Hero_StarfireMage_V1",    "Hero_EmeraldRanger_V1",
    "Foe_BoneSentinel_V1",      "Foe_ObsidianGargoyle_V1", "Boss_CinderWyrm_V1",
    "Die_CarvedCombat_V1"};

const std::vector<std::string> kHeroKits = {
    "Hero_GrandPiano_V1040.vhmesh",    "Hero_CrystalChandelier_V1040.vhmesh",
    "Hero_CoopMoverBot_V1040.vhmesh",  "Hero_PlasmaCoreTank_V1040.vhmesh",
    "Hero_GolfProAvatar_V1040.vhmesh", "Hero_SiliconDiePackage_V1040.vhmesh"};

class GeneratedVault : public GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    source = test_support::buildResourcesFolder();
    scratch = test_support::scratchVault(
        root.path(),
        {"GloamholdVault", "gloamhold_dungeon_vault.vhpak", "", kGameStems, {"Die_CarvedCombat_V1"}, false});
    if (!test_support::copyGeneratedVault(scratch)) {
      GTEST_SKIP() << "the vault builder has not generated "
                   << test_support::generatedVaultFolder(scratch.spec)
                   << " in this build (target gloamhold_vault_assets)";
    }
    folders = scratch.folders;
    spec = scratch.spec;
  }

  std::filesystem::path vault() const { return scratch.folder(); }

  std::filesystem::path source;
  TempFolder root;
  test_support::ScratchVault scratch;
  VistrelVaultFolders folders;
  VistrelVaultSpec spec;
};

TEST_F(GeneratedVault, EveryStemLoadsFromTheFreshArchiveAndStandsWhereTheGamePutsIt) {
  auto all = std::make_unique<VistrelMeshVault>(device, spec, folders);
  ASSERT_TRUE(all->vhpakStreamReceipt());
  EXPECT_EQ(all->vhpakStreamReceipt()->entryCount, 13);
  EXPECT_TRUE(all->vhpakStreamReceipt()->allSHA256Verified);
  EXPECT_GT(all->vhpakStreamReceipt()->compressionSavingsPct, 0.0) << "flat-shaded meshes compress";
  EXPECT_EQ(all->vhpakExtractedCount(), 13);
  ASSERT_EQ(all->meshes().size(), 13u);
  ASSERT_NE(all->pbrBank(), nullptr);
  for (const auto& stem : kGameStems) {
    const auto mesh = all->mesh(stem);
    ASSERT_NE(mesh, nullptr) << stem;
    EXPECT_EQ(mesh->vhmsVersion, 2u) << stem;
    EXPECT_TRUE(mesh->loadedFromVHPak) << stem;
    EXPECT_GT(mesh->triangleCount, 20) << stem;
    if (stem == "Die_CarvedCombat_V1") {
      // The die keeps its centred origin; its half size is the dice physics' 0.48.
      EXPECT_TRUE(mesh->centeredOrigin);
      EXPECT_NEAR(mesh->minBounds.y, -0.495f, 0.02f);
      EXPECT_NEAR(mesh->maxBounds.y, 0.495f, 0.02f);
    } else {
      EXPECT_EQ(mesh->minBounds.y, 0.0f) << stem;
    }
  }
  // Figures fit on a tile (centres 1.95 apart), the boss overhangs a little at its 1.15 scale.
  for (const char* figure : {"Hero_SunbladePaladin_V1", "Hero_StarfireMage_V1", "Hero_EmeraldRanger_V1",
                             "Foe_BoneSentinel_V1", "Foe_ObsidianGargoyle_V1"}) {
    const auto extent = all->mesh(figure)->extent();
    EXPECT_LT(std::max(extent.x, extent.z) * 0.92f, 1.95f) << figure;
    EXPECT_GT(extent.y, 1.0f) << figure;
  }
  EXPECT_NEAR(all->mesh("Dungeon_FlagstoneTile_V1")->extent().y, 0.25f, 0.02f) << "figures stand at 0.25";

  // Some loose files gone: the archive stays and still supplies them.
  std::filesystem::remove(vault() / "Boss_CinderWyrm_V1.vhmesh");
  std::filesystem::remove(vault() / "Prop_TorchSconce_V1.vhmesh");
  auto some = std::make_unique<VistrelMeshVault>(device, spec, folders);
  EXPECT_FALSE(some->vhpakStreamReceipt());
  EXPECT_EQ(some->vhpakExtractedCount(), 13);

  // No loose files: everything from the archive.
  for (const auto& stem : kGameStems) std::filesystem::remove(vault() / (stem + ".vhmesh"));
  auto none = std::make_unique<VistrelMeshVault>(device, spec, folders);
  EXPECT_EQ(none->vhpakExtractedCount(), 13);
  EXPECT_EQ(none->meshes().size(), 13u);
}

TEST_F(GeneratedVault, LooseFilesAloneLoadEveryStem) {
  // An archive that holds nothing the vault wants (another game's), and one loose file missing so
  // that it is not rewritten: every other stem comes from its loose file.
  std::filesystem::remove(vault() / "Die_CarvedCombat_V1.vhmesh");
  writeBytes(vault() / spec.pakFilename, {'V', 'H', 'A', 'K', 2, 0, 0, 0, '{', '}'});
  auto loose = std::make_unique<VistrelMeshVault>(device, spec, folders);
  EXPECT_FALSE(loose->vhpakStreamReceipt());
  EXPECT_EQ(loose->vhpakExtractedCount(), 0);
  EXPECT_EQ(loose->meshes().size(), 12u);
  for (const auto& [stem, mesh] : loose->meshes()) {
    EXPECT_FALSE(mesh->loadedFromVHPak) << stem;
  }
}

TEST_F(GeneratedVault, HeroKitsAreGroundedVersionTwoMeshes) {
  for (const auto& name : kHeroKits) {
    const auto bytes = readBytes(source / "HearthstockPack" / name);
    ASSERT_FALSE(bytes.empty()) << name;
    auto geometry = decodeVHMSGeometry(bytes, false);
    ASSERT_TRUE(geometry) << name;
    EXPECT_EQ(geometry->version, 2u) << name;
    // Every composed index names a vertex: the reader keeps every index the writer wrote.
    const std::uint32_t indexBytes = bytes[16] | bytes[17] << 8 | bytes[18] << 16 | bytes[19] << 24;
    EXPECT_EQ(geometry->indices.size(), indexBytes) << name;
    EXPECT_LT(std::fabs(geometry->minBounds.y), 0.025f) << name;
    EXPECT_GT(geometry->maxBounds.y, 0.2f) << name;
  }
}

}  // namespace
}  // namespace vaulttest
