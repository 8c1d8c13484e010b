// The mesh vault on a real device with real archives: folder resolution, the archive rewrite rule,
// archive-first loading with loose-file fallback, and the perimeter scenery.

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "VaultTestSupport.h"
#include "assetio/archive/KezVHPakBinaryArchiveStreamerV1085.h"
#include "engine/vault/VHMSFormat.h"
#include "engine/vault/VistrelMeshVault.h"
#include "support/ScratchVault.h"

namespace vaulttest {
namespace {

// The order matters: writeAllLoose gives the stem at index i the height i + 1, and the tests
// recover that number from a loaded mesh's extent.
const std::vector<std::string> kStems = {"Dungeon_FlagstoneTile_V1", "Prop_GildedChest_V1",
                                         "Die_CarvedCombat_V1"};

// A small box of a given height, offset from the origin so ground normalisation shows.
std::vector<std::uint8_t> boxMesh(float height, float offsetX) {
  // The three low bits of i pick the corner: bit 0 the x side, bit 1 bottom or top, bit 2 the z
  // side. With height 4 and offsetX 3, corner 3 (binary 011) lies at (3.5, 6, -0.5). The bottom
  // sits at y = 2, so a mesh that was not grounded is easy to tell from one that was.
  std::vector<VHMSVertex> vertices;
  for (int i = 0; i < 8; ++i) {
    VHMSVertex v;
    v.position = {offsetX + ((i & 1) ? 0.5f : -0.5f), 2.0f + ((i & 2) ? height : 0.0f),
                  (i & 4) ? 0.5f : -0.5f};
    v.normal = {0, 1, 0};
    v.color = {0.8f, 0.7f, 0.6f};
    v.packedMaterial = packVHMSMaterial(0.5f, 0.1f, false);
    vertices.push_back(v);
  }
  // Two triangles for each of the six faces, which is where the expected triangleCount of 12 comes
  // from.
  const std::vector<std::uint32_t> triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  return *encodeVHMSVersion2(vertices, triangles);
}

class VaultTest : public GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    VistrelVaultSpec test;
    test.vaultSubfolderName = "TestVault";
    test.pakFilename = "test_vault.vhpak";
    test.bespokeStems = kStems;
    test.centeredOriginStems = {"Die_CarvedCombat_V1"};
    auto scratch = test_support::scratchVault(root.path(), std::move(test));
    spec = std::move(scratch.spec);
    folders = std::move(scratch.folders);
  }

  // Dereferences resourcesRoot, so a test that wants no resources folder must reset a copy of
  // folders and not the member.
  std::filesystem::path vaultFolder() const { return *folders.resourcesRoot / spec.vaultSubfolderName; }
  std::filesystem::path archive() const { return vaultFolder() / spec.pakFilename; }
  std::filesystem::path loose(const std::string& stem) const { return vaultFolder() / (stem + ".vhmesh"); }

  // The x offset of 3 is fixed so that grounding is visible sideways as well as in height; only
  // the height tells one written file from another.
  void writeLoose(const std::string& stem, float height) { writeBytes(loose(stem), boxMesh(height, 3.0f)); }

  // Each call stands for one program start: the constructor resolves the folder, rewrites the
  // archive when it may, and loads the meshes. Tests that only want the archive written call this
  // and drop the result.
  std::unique_ptr<VistrelMeshVault> build() {
    return std::make_unique<VistrelMeshVault>(device, spec, folders);
  }

  // Heights 1, 2, 3 for the three stems: a loaded mesh's extent tells which file it came from.
  void writeAllLoose(float scale = 1.0f) {
    // With scale 1 the last stem, at i = 2, gets height 3.
    for (std::size_t i = 0; i < kStems.size(); ++i) {
      writeLoose(kStems[i], scale * static_cast<float>(i + 1));
    }
  }

  TempFolder root;
  VistrelVaultFolders folders;
  VistrelVaultSpec spec;
};

TEST_F(VaultTest, AllLooseFilesRewriteTheArchiveAndEveryMeshComesFromIt) {
  writeAllLoose();
  auto vault = build();
  EXPECT_EQ(vault->vaultDirectory(), vaultFolder());
  // The receipt is present only when this start rewrote the archive. It has to be an ASSERT
  // because the next lines dereference it.
  ASSERT_TRUE(vault->vhpakStreamReceipt());
  EXPECT_EQ(vault->vhpakStreamReceipt()->entryCount, 3);
  EXPECT_TRUE(vault->vhpakStreamReceipt()->allSHA256Verified);
  EXPECT_TRUE(std::filesystem::exists(archive()));
  EXPECT_EQ(vault->vhpakExtractedCount(), 3);
  ASSERT_EQ(vault->meshes().size(), 3u);
  for (std::size_t i = 0; i < kStems.size(); ++i) {
    // The extent check ties each stem to its own file, so swapped archive entries would fail here
    // even though all three meshes loaded.
    auto mesh = vault->mesh(kStems[i]);
    ASSERT_NE(mesh, nullptr) << kStems[i];
    EXPECT_TRUE(mesh->loadedFromVHPak);
    EXPECT_FLOAT_EQ(mesh->extent().y, static_cast<float>(i + 1));
    EXPECT_EQ(mesh->triangleCount, 12);
  }
  // Ground normalisation for every stem except the centred die.
  EXPECT_FALSE(vault->mesh("Dungeon_FlagstoneTile_V1")->centeredOrigin);
  // The flagstone box spans x 2.5 to 3.5, y 2 to 3 and z -0.5 to 0.5. Grounding centres it on x
  // and z and lowers its base to 0, which gives (-0.5, 0, -0.5).
  EXPECT_EQ(vault->mesh("Dungeon_FlagstoneTile_V1")->minBounds, (float3{-0.5f, 0.0f, -0.5f}));
  EXPECT_TRUE(vault->mesh("Die_CarvedCombat_V1")->centeredOrigin);
  // The die keeps the coordinates it was written with: x starts at 3 - 0.5 = 2.5 and y at 2.
  EXPECT_EQ(vault->mesh("Die_CarvedCombat_V1")->minBounds, (float3{2.5f, 2.0f, -0.5f}));
  EXPECT_EQ(vault->mesh("Hero_Unknown_V1"), nullptr);
  EXPECT_NE(vault->pbrBank(), nullptr);
}

TEST_F(VaultTest, SomeLooseFilesLeaveTheArchiveAndFillTheGaps) {
  writeAllLoose();
  build();  // writes the archive of heights 1, 2, 3
  // The archive is compared byte for byte later, which also catches a rewrite that happens to hold
  // the same meshes.
  const auto archived = readBytes(archive());
  // Now the chest's loose file is gone and the others change: the archive must stay as it was.
  std::filesystem::remove(loose("Prop_GildedChest_V1"));
  // Height 7 differs from the archived height 1, so the extent shows which of the two sources won.
  writeLoose("Dungeon_FlagstoneTile_V1", 7.0f);
  auto vault = build();
  EXPECT_FALSE(vault->vhpakStreamReceipt());
  EXPECT_EQ(readBytes(archive()), archived);
  EXPECT_EQ(vault->vhpakExtractedCount(), 3);
  EXPECT_FLOAT_EQ(vault->mesh("Dungeon_FlagstoneTile_V1")->extent().y, 1.0f) << "the archive is preferred";

  // A stem in neither place is absent; one only loose comes from its file.
  spec.bespokeStems.push_back("Hero_StarfireMage_V1");
  // Neither new stem is in the archive, and only this one gets a loose file. The other one keeps
  // the loose set incomplete, so the archive is still not rewritten.
  spec.bespokeStems.push_back("Boss_CinderWyrm_V1");
  writeLoose("Boss_CinderWyrm_V1", 5.0f);
  vault = build();
  EXPECT_EQ(vault->mesh("Hero_StarfireMage_V1"), nullptr);
  ASSERT_NE(vault->mesh("Boss_CinderWyrm_V1"), nullptr);
  EXPECT_FALSE(vault->mesh("Boss_CinderWyrm_V1")->loadedFromVHPak);
  EXPECT_FLOAT_EQ(vault->mesh("Boss_CinderWyrm_V1")->extent().y, 5.0f);
  // Three meshes from the archive plus one loose file make four; the stem found nowhere leaves no
  // entry in meshes().
  EXPECT_EQ(vault->vhpakExtractedCount(), 3);
  EXPECT_EQ(vault->meshes().size(), 4u);
}

TEST_F(VaultTest, NoLooseFilesLoadEverythingFromAnExistingArchive) {
  writeAllLoose();
  build();
  // The archive written by the first build is now the only source for all three stems.
  for (const auto& stem : kStems) std::filesystem::remove(loose(stem));
  auto vault = build();
  EXPECT_FALSE(vault->vhpakStreamReceipt());
  EXPECT_EQ(vault->vhpakExtractedCount(), 3);
  EXPECT_EQ(vault->meshes().size(), 3u);

  // With both sources gone the vault is still constructed and simply holds no meshes.
  std::filesystem::remove(archive());
  vault = build();
  EXPECT_TRUE(vault->meshes().empty());
  EXPECT_EQ(vault->vhpakExtractedCount(), 0);
}

TEST_F(VaultTest, ADamagedArchiveEntryFallsBackToItsLooseFile) {
  writeAllLoose();
  build();
  // Flip one payload byte of the chest's entry: its digest no longer matches. Then make the
  // set incomplete so the archive is not rewritten over the damage.
  auto bytes = readBytes(archive());
  auto chest = boxMesh(2.0f, 3.0f);
  // Shows that the entry can be extracted before the damage, so the later fallback can only be due
  // to the flipped byte.
  const auto entry = KezVHPakBinaryArchiveStreamerV1085::extractEntryData("Prop_GildedChest_V1", archive());
  ASSERT_TRUE(entry);
  std::uint32_t manifestLength = 0;
  // The archive is read here as four leading bytes, a four-byte manifest length, the manifest text
  // from byte 8, and then the payloads.
  std::memcpy(&manifestLength, bytes.data() + 4, 4);
  const std::string manifest(reinterpret_cast<const char*>(bytes.data() + 8), manifestLength);
  const auto at = manifest.find("Prop_GildedChest_V1.vhmesh");
  ASSERT_NE(at, std::string::npos);
  // Searching from the chest's file name skips the offsets of entries listed before it. This
  // relies on the offset key following the name within an entry.
  const auto offsetKey = manifest.find("\"payloadOffset\":", at);
  // The quoted key with its colon is 16 characters long, so the number starts right after it;
  // stoul stops at the first character that is not part of the number.
  const std::size_t payloadOffset = std::stoul(manifest.substr(offsetKey + 16));
  // Payload offsets count from the end of the manifest, hence the 8 + manifestLength. XOR with a
  // non-zero value is certain to change the byte, and the manifest with its recorded digest stays
  // as it was.
  bytes[8 + manifestLength + payloadOffset + 5] ^= 0x5a;
  writeBytes(archive(), bytes);
  std::filesystem::remove(loose("Die_CarvedCombat_V1"));
  // Height 9 against the archived 2 shows that the chest really came from the loose file.
  writeLoose("Prop_GildedChest_V1", 9.0f);

  auto vault = build();
  EXPECT_FALSE(vault->vhpakStreamReceipt());
  ASSERT_NE(vault->mesh("Prop_GildedChest_V1"), nullptr);
  EXPECT_FALSE(vault->mesh("Prop_GildedChest_V1")->loadedFromVHPak);
  EXPECT_FLOAT_EQ(vault->mesh("Prop_GildedChest_V1")->extent().y, 9.0f);
  // The flagstone and the die still come from the archive: one bad entry costs only itself.
  EXPECT_EQ(vault->vhpakExtractedCount(), 2);
  EXPECT_TRUE(vault->mesh("Die_CarvedCombat_V1")->loadedFromVHPak);
}

// The archive is rewritten on every start from the loose files; a loose file cut short or
// unreadable must not replace the good entry the archive holds.
TEST_F(VaultTest, ABrokenLooseFileNeverReplacesAGoodArchivedEntry) {
  writeAllLoose();
  build();
  const auto archived = readBytes(archive());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto truncated = boxMesh(4.0f, 3.0f);
  // Half of a valid file keeps its proper beginning, so a check of the first bytes alone would not
  // notice the cut.
  truncated.resize(truncated.size() / 2);
  const Case cases[] = {{"truncated", truncated}, {"empty", {}}, {"not a mesh", {'h', 'e', 'l', 'l', 'o'}}};
  for (const Case& c : cases) {
    // The other two loose files are still in place and valid, so the set looks complete by name.
    // Only checking the content can stop the rewrite.
    writeBytes(loose("Prop_GildedChest_V1"), c.bytes);
    auto vault = build();
    EXPECT_FALSE(vault->vhpakStreamReceipt()) << c.what;
    EXPECT_EQ(readBytes(archive()), archived) << c.what;
    ASSERT_NE(vault->mesh("Prop_GildedChest_V1"), nullptr) << c.what;
    EXPECT_TRUE(vault->mesh("Prop_GildedChest_V1")->loadedFromVHPak) << c.what;
    // Height 2 is the archived chest; the truncated file was cut from a box of height 4.
    EXPECT_FLOAT_EQ(vault->mesh("Prop_GildedChest_V1")->extent().y, 2.0f) << c.what;
  }
  // A loose file that cannot be read at all (a folder in its place).
  std::filesystem::remove(loose("Prop_GildedChest_V1"));
  // The regular file has to be removed first, since a folder cannot be created where a file of
  // that name exists.
  std::filesystem::create_directories(loose("Prop_GildedChest_V1"));
  auto vault = build();
  EXPECT_FALSE(vault->vhpakStreamReceipt());
  EXPECT_EQ(readBytes(archive()), archived);
  EXPECT_EQ(vault->vhpakExtractedCount(), 3);
}

// A loose file damaged in a way the decoder copes with (it drops what it cannot use) still
// decodes, but it is not the mesh the archive holds: the archive keeps its entry and says so once.
TEST_F(VaultTest, ALooseFileThatDecodesButIsNotWholeNeverReplacesTheArchivedEntry) {
  writeAllLoose();
  build();
  const auto archived = readBytes(archive());
  const auto good = boxMesh(4.0f, 3.0f);
  // The box is one meshlet: its record starts at byte 20, its 8 vertices of 48 bytes at 52, its
  // 36 index bytes at 436.
  const std::size_t vertices = 20 + 32;
  const std::size_t indices = vertices + 8 * 48;
  ASSERT_EQ(good.size(), indices + 36);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"an index byte naming a vertex it does not have", [&](auto& bytes) { bytes[indices + 4] = 200; }},
      {"a triangle count running past the index block", [&](auto& bytes) { bytes[20 + 12] = 13; }},
      {"a position that is not a number",
       [&](auto& bytes) {
         const float nan = std::numeric_limits<float>::quiet_NaN();
         std::memcpy(bytes.data() + vertices + 48 * 3 + 4, &nan, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    c.damage(bytes);
    ASSERT_TRUE(decodeVHMSGeometry(bytes, false)) << "the damage must still decode";
    writeBytes(loose("Prop_GildedChest_V1"), bytes);
    auto vault = build();
    EXPECT_FALSE(vault->vhpakStreamReceipt());
    EXPECT_EQ(readBytes(archive()), archived);
    ASSERT_NE(vault->mesh("Prop_GildedChest_V1"), nullptr);
    EXPECT_TRUE(vault->mesh("Prop_GildedChest_V1")->loadedFromVHPak);
    EXPECT_EQ(vault->mesh("Prop_GildedChest_V1")->triangleCount, 12);
    EXPECT_FLOAT_EQ(vault->mesh("Prop_GildedChest_V1")->extent().y, 2.0f);
    ASSERT_TRUE(vault->loadNotice());
    const std::string& notice = *vault->loadNotice();
    EXPECT_NE(notice.find("\"Prop_GildedChest_V1.vhmesh\" is damaged"), std::string::npos) << notice;
    EXPECT_NE(notice.find("the archived mesh is kept"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("Prop_GildedChest_V1"), notice.rfind("Prop_GildedChest_V1"))
        << "said once: " << notice;
    EXPECT_FALSE(vault->noMeshesReason());
  }
  // Whole loose files rewrite the archive again and leave nothing to say.
  writeAllLoose(2.0f);
  auto vault = build();
  EXPECT_TRUE(vault->vhpakStreamReceipt());
  EXPECT_FLOAT_EQ(vault->mesh("Prop_GildedChest_V1")->extent().y, 4.0f);
  EXPECT_FALSE(vault->loadNotice());
}

TEST_F(VaultTest, StemsThatCannotBeLoadedAreNamedOnceWhenOthersLoad) {
  // One loose file missing and no archive: the others load, the missing ones are named.
  writeAllLoose();
  std::filesystem::remove(loose("Prop_GildedChest_V1"));
  spec.bespokeStems.push_back("Hero_SunbladePaladin_V1");
  auto vault = build();
  EXPECT_EQ(vault->meshes().size(), 2u);
  EXPECT_FALSE(vault->noMeshesReason());
  ASSERT_TRUE(vault->loadNotice());
  const std::string& notice = *vault->loadNotice();
  for (const char* stem : {"Prop_GildedChest_V1", "Hero_SunbladePaladin_V1"}) {
    EXPECT_NE(notice.find(stem), std::string::npos) << notice;
    EXPECT_EQ(notice.find(stem), notice.rfind(stem)) << "named once: " << notice;
  }
  EXPECT_NE(notice.find(vaultFolder().string()), std::string::npos) << notice;
  EXPECT_EQ(notice.find("Dungeon_FlagstoneTile_V1"), std::string::npos) << notice;

  // The same with an archive that cannot be read, and with a loose file that cannot be read in
  // place of the missing one: still named once.
  writeBytes(archive(), std::vector<std::uint8_t>(64, 0x5A));
  std::filesystem::create_directories(loose("Prop_GildedChest_V1"));
  spec.bespokeStems.pop_back();
  vault = build();
  ASSERT_TRUE(vault->loadNotice());
  const std::string& unreadable = *vault->loadNotice();
  EXPECT_NE(unreadable.find("\"Prop_GildedChest_V1\""), std::string::npos) << unreadable;
  EXPECT_EQ(unreadable.find("Prop_GildedChest_V1"), unreadable.rfind("Prop_GildedChest_V1")) << unreadable;
}

TEST_F(VaultTest, AnEmptyStemListWritesAnEmptyArchive) {
  spec.bespokeStems.clear();
  // No loose file creates the folder in this test, and without it the vault would resolve to the
  // fallback path.
  std::filesystem::create_directories(vaultFolder());
  auto vault = build();
  // Zero files out of zero stems counts as a complete set, so an archive is written even though it
  // has no entries.
  ASSERT_TRUE(vault->vhpakStreamReceipt());
  EXPECT_EQ(vault->vhpakStreamReceipt()->entryCount, 0);
  // With no entry to verify the flag stays false, so true means that at least one digest was
  // checked.
  EXPECT_FALSE(vault->vhpakStreamReceipt()->allSHA256Verified);
  EXPECT_TRUE(vault->meshes().empty());
}

TEST_F(VaultTest, TheProgramsOwnFoldersComeBeforeTheFallback) {
  const auto resources = *folders.resourcesRoot / "TestVault";
  const auto working = folders.workingFolder / "Resources" / "TestVault";
  const auto fallback = std::filesystem::path(spec.fallbackAbsoluteVaultPath);
  struct Case {
    bool resources, working, fallback;
    std::filesystem::path expected;
  };
  // The last row has no folder at all and still expects the fallback path: resolving names a
  // folder without promising that it exists.
  const Case cases[] = {
      {true, true, true, resources},  {false, true, true, working},    {false, false, true, fallback},
      {true, false, true, resources}, {false, false, false, fallback},
  };
  for (const Case& c : cases) {
    // Clearing the whole root keeps folders made for one case from deciding the next.
    std::filesystem::remove_all(root.path());
    for (auto [present, path] :
         {std::pair{c.resources, resources}, {c.working, working}, {c.fallback, fallback}}) {
      if (present) std::filesystem::create_directories(path);
    }
    EXPECT_EQ(VistrelMeshVault::resolveVaultDirectory(spec, folders), c.expected)
        << c.resources << c.working << c.fallback;
  }
  // Without resources the working folder still comes before the fallback.
  auto noResources = folders;
  noResources.resourcesRoot.reset();
  std::filesystem::create_directories(working);
  EXPECT_EQ(VistrelMeshVault::resolveVaultDirectory(spec, noResources), working);
}

TEST_F(VaultTest, WithNoFolderTheFallbackIsMadeAndUsed) {
  auto vault = build();
  // Construction makes the missing fallback folder, whereas resolveVaultDirectory only returned
  // its path.
  EXPECT_EQ(vault->vaultDirectory(), std::filesystem::path(spec.fallbackAbsoluteVaultPath));
  EXPECT_TRUE(std::filesystem::is_directory(spec.fallbackAbsoluteVaultPath));
  EXPECT_TRUE(vault->meshes().empty());
  EXPECT_FALSE(vault->vhpakStreamReceipt());
}

TEST_F(VaultTest, WithNoLoadableMeshTheVaultSaysWhichFolderAndWhy) {
  // Each case sets the vault up so that no stem can load, then names words the reason must hold.
  struct Case {
    const char* what;
    // Returns void because the ASSERT macros need that. A failed ASSERT inside one of these
    // lambdas leaves the lambda only, and the loop carries on.
    std::function<void()> arrange;
    std::vector<std::string> reasonHolds;
  };
  const auto blocker = root.path() / "blocker";
  const std::vector<Case> cases = {
      {"missing and impossible to make",
       [&] {
         // A regular file as the parent makes creating the folder impossible for every user, root
         // included, which permissions would not do.
         writeBytes(blocker, {1});
         spec.fallbackAbsoluteVaultPath = (blocker / "TestVault").string();
       },
       {(blocker / "TestVault").string(), "does not exist", "could not be made"}},
      {"a file in the folder's place",
       [&] {
         std::filesystem::create_directories(vaultFolder().parent_path());
         writeBytes(vaultFolder(), {1, 2, 3});
       },
       {vaultFolder().string(), "not a folder"}},
      {"a damaged archive and no loose files",
       [&] {
         std::filesystem::create_directories(vaultFolder());
         // The manifest length read from these bytes would be 0x5A5A5A5A, or 1515870810, far
         // beyond a file of 256 bytes.
         writeBytes(archive(), std::vector<std::uint8_t>(256, 0x5A));
       },
       {vaultFolder().string(), "test_vault.vhpak", "damaged", "no loose .vhmesh files"}},
      {"FIFOs in place of the archive and every mesh",
       [&] {
         std::filesystem::create_directories(vaultFolder());
         // Opening a FIFO for reading normally blocks until a writer appears, so the vault has to
         // look at the file type first or this test would hang.
         ASSERT_EQ(::mkfifo(archive().c_str(), 0600), 0);
         for (const auto& stem : kStems) ASSERT_EQ(::mkfifo(loose(stem).c_str(), 0600), 0);
       },
       {"test_vault.vhpak", "not a regular file", "none of its 3 loose .vhmesh files"}},
      {"only an empty folder",
       [&] { std::filesystem::create_directories(vaultFolder()); },
       {vaultFolder().string(), "is missing", "no loose .vhmesh files"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root.path());
    std::filesystem::create_directories(root.path());
    // The first case points the fallback below the blocker file, so it is set back before each
    // case.
    spec.fallbackAbsoluteVaultPath = (root.path() / "fallback" / "TestVault").string();
    c.arrange();
    auto vault = build();
    EXPECT_TRUE(vault->meshes().empty());
    ASSERT_TRUE(vault->noMeshesReason());
    // Only fragments are compared, which leaves the wording of the reason free to change around
    // them.
    for (const std::string& part : c.reasonHolds) {
      EXPECT_NE(vault->noMeshesReason()->find(part), std::string::npos) << *vault->noMeshesReason();
    }
  }
  // Permissions stop only other users than root from listing a folder.
  if (::geteuid() != 0) {
    std::filesystem::remove_all(root.path());
    std::filesystem::create_directories(vaultFolder());
    std::filesystem::permissions(vaultFolder(), std::filesystem::perms::none);
    auto vault = build();
    // Access is restored before the assertions, because a failing ASSERT would leave the test at
    // once with a folder that cannot be listed or emptied.
    std::filesystem::permissions(vaultFolder(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(vault->noMeshesReason());
    EXPECT_NE(vault->noMeshesReason()->find("cannot be read"), std::string::npos) << *vault->noMeshesReason();
  }

  // Once any stem loads there is nothing to say.
  std::filesystem::remove_all(root.path());
  // One loaded stem out of three is enough to leave the reason unset.
  writeLoose(kStems[0], 1.0f);
  EXPECT_FALSE(build()->noMeshesReason());
}

TEST_F(VaultTest, PerimeterSceneryComesFromTheFirstAssetPackFolderAlwaysGrounded) {
  spec.includeHearthstockPerimeterTrees = true;
  // Listing the rock as centred would exempt a bespoke stem from grounding; the checks below show
  // that scenery is grounded all the same.
  spec.centeredOriginStems.insert("Hero_BeachRock_V2");
  const auto ownPack = *folders.resourcesRoot / "HearthstockPack";
  writeBytes(ownPack / "Landmark_RealAlphaOakTree_V2.vhmesh", boxMesh(4.0f, 3.0f));
  writeBytes(ownPack / "Hero_BeachRock_V2.vhmesh", boxMesh(1.5f, 3.0f));
  // The palm lies only in the second pack folder, so finding it while ownPack exists would mean
  // that the folders were merged.
  writeBytes(folders.absoluteAssetPackFolder / "Landmark_RealAlphaPalmTree_V2.vhmesh", boxMesh(6.0f, 3.0f));
  auto vault = build();
  ASSERT_NE(vault->mesh("Landmark_RealAlphaOakTree_V2"), nullptr);
  ASSERT_NE(vault->mesh("Hero_BeachRock_V2"), nullptr);
  EXPECT_FALSE(vault->mesh("Hero_BeachRock_V2")->centeredOrigin);
  EXPECT_EQ(vault->mesh("Hero_BeachRock_V2")->minBounds.y, 0.0f);
  EXPECT_EQ(vault->mesh("Landmark_RealAlphaPalmTree_V2"), nullptr) << "only the first existing pack folder";

  // The whole folder goes, not just its files, because the search settles on the first pack folder
  // that exists.
  std::filesystem::remove_all(ownPack);
  vault = build();
  ASSERT_NE(vault->mesh("Landmark_RealAlphaPalmTree_V2"), nullptr);
  EXPECT_FALSE(vault->mesh("Landmark_RealAlphaPalmTree_V2")->loadedFromVHPak);
}

}  // namespace
}  // namespace vaulttest
