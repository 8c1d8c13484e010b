/*
 * Checks how hero meshes are found in a set of search folders, packed into archives and read back,
 * and how the default Murkfall archive is looked up. The tests share one fixture that lays out the
 * folders under a temporary root: a test puts small files where it needs them, calls the catalog
 * or the streamer with folders(), then compares the path, the receipt or the reopened archive. Two
 * parameterised tables cover the search orders, and the single tests cover missing bundles, odd
 * names, empty results and failures.
 */
#include <gtest/gtest.h>

#include "assetio/archive/ArchiveTestSupport.h"
#include "assetio/archive/KezBlenderHeroKitCatalogV1040.h"
#include "assetio/archive/KezVHPakBinaryArchiveStreamerV1085.h"
#include "assetio/archive/VHPakArchiveLayout.h"

namespace {

namespace catalog = KezBlenderHeroKitCatalogV1040;
namespace streamer = KezVHPakBinaryArchiveStreamerV1085;
using archive_test::TempFolder;

// A development folder, a bundle resource folder and an absolute asset-pack folder, all inside one
// temporary folder.
class HeroKitFolders : public testing::Test {
 protected:
  // Only names the folders and creates none of them; put() makes those a test needs, so a search
  // also meets folders that do not exist. The development folder is passed as a string with a
  // trailing slash, the other two as paths.
  AssetSearchFolders folders() const {
    return AssetSearchFolders{(root_ / "dev").string() + "/", root_ / "resources", root_ / "assetpack"};
  }
  std::filesystem::path dev() const { return root_ / "dev"; }
  std::filesystem::path pack() const { return root_ / "resources" / "HearthstockPack"; }
  std::filesystem::path bundleTop() const { return root_ / "resources"; }
  std::filesystem::path assetPack() const { return root_ / "assetpack"; }

  // The name may hold a subfolder, as in "sub/Hero.vhmesh", because writeFile creates the whole
  // parent path.
  void put(const std::filesystem::path& folder, std::string_view name, std::string_view content) {
    archive_test::writeFile(folder / name, content);
  }

  // Reopens the archive from disk, so the tests see what was written and not what the receipt
  // claims. An archive that cannot be read records a failure as well as giving an empty list,
  // which keeps the tests that expect no entries from passing on a broken file.
  std::vector<KezVHPakEntryV1085> entriesOf(const std::filesystem::path& archive) const {
    const auto bytes = archive_test::readFile(archive);
    auto view = readVHPakArchive(bytes);
    EXPECT_TRUE(view.ok());
    return view.ok() ? view.value().manifest.entries : std::vector<KezVHPakEntryV1085>{};
  }

  // Gives -1 for an unreadable archive, which matches neither of the versions expected below, 1085
  // and 1165.
  std::int64_t versionOf(const std::filesystem::path& archive) const {
    const auto bytes = archive_test::readFile(archive);
    auto view = readVHPakArchive(bytes);
    return view.ok() ? view.value().manifest.version : -1;
  }

  // The test framework builds a new fixture object for each test and each table row, so files put
  // by one do not show up in another.
  TempFolder root_;
};

// The order matters as well as the names, since the packing test below expects archive entries to
// follow it.
TEST(HeroKitCatalog, NamesTheSixKitsInOrder) {
  EXPECT_EQ(
      std::vector<std::string_view>(catalog::canonicalFilenames.begin(), catalog::canonicalFilenames.end()),
      (std::vector<std::string_view>{"Hero_GrandPiano_V1040.vhmesh", "Hero_CrystalChandelier_V1040.vhmesh",
                                     "Hero_CoopMoverBot_V1040.vhmesh", "Hero_PlasmaCoreTank_V1040.vhmesh",
                                     "Hero_GolfProAvatar_V1040.vhmesh",
                                     "Hero_SiliconDiePackage_V1040.vhmesh"}));
}

// One row of the search table: which folders hold the file, and which of them must win.
struct LocateCase {
  const char* what;
  bool inDev, inPack, inBundleTop;
  // 'd', 'p', 't' for the folder expected to win, '-' for nothing.
  char expected;
};

class LocateHeroAsset : public HeroKitFolders, public testing::WithParamInterface<LocateCase> {};

TEST_P(LocateHeroAsset, TriesDevelopmentFolderThenPackThenBundleTop) {
  const auto& c = GetParam();
  const std::string_view name = "Hero_GrandPiano_V1040.vhmesh";
  if (c.inDev) put(dev(), name, "dev");
  if (c.inPack) put(pack(), name, "pack");
  if (c.inBundleTop) put(bundleTop(), name, "top");
  // The archive lookup's folder is never part of the hero-kit search.
  put(assetPack(), name, "asset pack");

  // An empty optional never equals a path, so finding nothing fails the rows that name a folder.
  // In the row "pack and top" the development folder has no copy, so the result must be the pack's
  // path.
  const auto found = catalog::locateHeroAsset(name, folders());
  switch (c.expected) {
    case 'd':
      EXPECT_EQ(found, dev() / name) << c.what;
      break;
    case 'p':
      EXPECT_EQ(found, pack() / name) << c.what;
      break;
    case 't':
      EXPECT_EQ(found, bundleTop() / name) << c.what;
      break;
    default:
      EXPECT_FALSE(found.has_value()) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LocateHeroAsset,
                         testing::Values(LocateCase{"everywhere", true, true, true, 'd'},
                                         LocateCase{"pack and top", false, true, true, 'p'},
                                         LocateCase{"development and top", true, false, true, 'd'},
                                         LocateCase{"top only", false, false, true, 't'},
                                         LocateCase{"nowhere", false, false, false, '-'}));

// The pack and the bundle top both lie under resourcesRoot, so resetting it takes both out of the
// search. The pack's copy stays on disk and must be ignored until a development copy appears.
TEST_F(HeroKitFolders, LocatorWithoutABundleSearchesOnlyTheDevelopmentFolder) {
  put(pack(), "Hero_CoopMoverBot_V1040.vhmesh", "pack");
  auto noBundle = folders();
  noBundle.resourcesRoot.reset();
  EXPECT_FALSE(catalog::locateHeroAsset("Hero_CoopMoverBot_V1040.vhmesh", noBundle).has_value());
  put(dev(), "Hero_CoopMoverBot_V1040.vhmesh", "dev");
  EXPECT_EQ(catalog::locateHeroAsset("Hero_CoopMoverBot_V1040.vhmesh", noBundle),
            dev() / "Hero_CoopMoverBot_V1040.vhmesh");
}

// A directory with the right name must not count as a hit or end the search: with directories in
// the first two places, the regular file in the third is still found.
TEST_F(HeroKitFolders, LocatorPassesOverAFolderOfThatName) {
  std::filesystem::create_directories(dev() / "Hero_GolfProAvatar_V1040.vhmesh");
  std::filesystem::create_directories(pack() / "Hero_GolfProAvatar_V1040.vhmesh");
  EXPECT_FALSE(catalog::locateHeroAsset("Hero_GolfProAvatar_V1040.vhmesh", folders()).has_value());
  put(bundleTop(), "Hero_GolfProAvatar_V1040.vhmesh", "top");
  EXPECT_EQ(catalog::locateHeroAsset("Hero_GolfProAvatar_V1040.vhmesh", folders()),
            bundleTop() / "Hero_GolfProAvatar_V1040.vhmesh");
}

// From the development folder "../secret.vhmesh" leads to the file in the root, and from the pack
// "../../secret.vhmesh" leads to the same file. Both exist, so only a check of the name itself can
// turn them down.
TEST_F(HeroKitFolders, LocatorRefusesNamesThatLeaveTheFolder) {
  // Files that such names would reach from the development folder or the pack.
  put(root_.path(), "secret.vhmesh", "outside");
  put(dev(), "sub/Hero.vhmesh", "nested");
  // The explicit length 12 keeps the embedded null and the text after it; without it the string
  // would end at "Hero".
  for (const std::string& name :
       std::vector<std::string>{"../secret.vhmesh", "../../secret.vhmesh", "sub/Hero.vhmesh", "..x.vhmesh",
                                "..", ".", "", std::string("Hero\0.vhmesh", 12)}) {
    EXPECT_FALSE(catalog::locateHeroAsset(name, folders()).has_value()) << name;
  }
}

TEST_F(HeroKitFolders, HeroKitArchivePacksTheKitsFoundInCatalogOrder) {
  // Three of the six kits, spread over the three folders and found out of order.
  put(bundleTop(), "Hero_SiliconDiePackage_V1040.vhmesh", "silicon die package mesh bytes");
  // Of the catalog's six names these are the second, the fourth and, from the line above, the
  // sixth, so the archive must list chandelier, tank, silicon whatever folder each came from.
  put(dev(), "Hero_CrystalChandelier_V1040.vhmesh", "crystal chandelier mesh bytes, a little longer");
  put(pack(), "Hero_PlasmaCoreTank_V1040.vhmesh", "plasma core tank");
  put(dev(), "Hero_GolfProAvatar_V1040.vhmesh", "");                             // empty: left out
  std::filesystem::create_directories(pack() / "Hero_GrandPiano_V1040.vhmesh");  // unreadable: left out
  const auto archive = root_ / "out" / "kits" / "HeroKits.vhpak";

  // The folders out/kits do not exist yet, so success also shows that packing creates them.
  const auto receipt = streamer::packVerifyAndStreamHeroKits(VHPakLoadDevice{}, archive, folders());
  ASSERT_TRUE(receipt.ok()) << receipt.error().message;
  EXPECT_EQ(receipt->entryCount, 3);
  EXPECT_TRUE(receipt->allSHA256Verified);
  // The compressed total is the size of the whole archive file, not just of the packed meshes, and
  // the load must have covered all of it.
  EXPECT_EQ(receipt->totalCompressedBytes, static_cast<std::int64_t>(std::filesystem::file_size(archive)));
  EXPECT_EQ(receipt->mtlIOStreamBytes, receipt->totalCompressedBytes);
  EXPECT_EQ(versionOf(archive), 1085);

  std::vector<std::string> names;
  for (const auto& entry : entriesOf(archive)) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Hero_CrystalChandelier_V1040.vhmesh",
                                             "Hero_PlasmaCoreTank_V1040.vhmesh",
                                             "Hero_SiliconDiePackage_V1040.vhmesh"}));
  // The entry is asked for without its .vhmesh extension and must still be found, with its bytes
  // unchanged after packing and extraction.
  const std::string_view tank = "plasma core tank";
  EXPECT_EQ(streamer::extractEntryData("Hero_PlasmaCoreTank_V1040", archive),
            std::vector<std::uint8_t>(tank.begin(), tank.end()));
}

// Finding no kit is not an error: an archive with a version and no entries is still written. The
// verified flag stays false, so callers cannot take ok() alone to mean that some content was
// checked.
TEST_F(HeroKitFolders, HeroKitArchiveWithNoKitFoundIsEmptyAndUnverified) {
  const auto archive = root_ / "HeroKits.vhpak";
  const auto receipt = streamer::packVerifyAndStreamHeroKits(VHPakLoadDevice{}, archive, folders());
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->entryCount, 0);
  EXPECT_EQ(receipt->totalRawBytes, 0);
  EXPECT_FALSE(receipt->allSHA256Verified);
  EXPECT_TRUE(entriesOf(archive).empty());
  EXPECT_EQ(versionOf(archive), 1085);
}

TEST_F(HeroKitFolders, HeroKitArchiveReportsNoLoadWhenTheDeviceCannotMakeTheBuffer) {
  put(dev(), "Hero_GrandPiano_V1040.vhmesh", "grand piano");
  // The device is built with 16 in place of its default, and that stops the load. Packing and hash
  // checking do not depend on it, so the receipt is still ok and verified, with the three load
  // figures at zero.
  const auto receipt =
      streamer::packVerifyAndStreamHeroKits(VHPakLoadDevice{16}, root_ / "k.vhpak", folders());
  ASSERT_TRUE(receipt.ok());
  EXPECT_TRUE(receipt->allSHA256Verified);
  EXPECT_EQ(receipt->mtlIOStreamBytes, 0);
  EXPECT_EQ(receipt->mtlIOLatencyMs, 0);
  EXPECT_EQ(receipt->mtlIOBandwidthMBps, 0);
}

// A regular file stands where the archive's parent folder would have to be, so the folder cannot
// be created. The call must fail with the file error itself and not return a receipt.
TEST_F(HeroKitFolders, HeroKitArchivePassesTheFolderErrorOn) {
  put(root_.path(), "blocked", "a file where the folder should be");
  const auto receipt =
      streamer::packVerifyAndStreamHeroKits(VHPakLoadDevice{}, root_ / "blocked" / "k.vhpak", folders());
  ASSERT_FALSE(receipt.ok());
  EXPECT_EQ(receipt.error().domain, "files");
}

// The lobby must come first although it is put second, so entries follow the hero list and not the
// order of creation. This archive carries version 1165, unlike the hero kits' 1085, and is packed
// here with a null device.
TEST_F(HeroKitFolders, MurkfallArchivePacksTheHeroesFoundInListOrder) {
  put(pack(), "Prop_ConEdSubstationSocket_V1150.vhmesh", "substation socket");
  put(dev(), "Arch_MercyWalkInLobby_V1150.vhmesh", "walk-in lobby");
  const auto archive = root_ / "out" / "MurkfallV90_Heroes.vhpak";

  const auto receipt = streamer::packMurkfallV90HeroesArchive(nullptr, archive, folders());
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->entryCount, 2);
  EXPECT_TRUE(receipt->allSHA256Verified);
  EXPECT_EQ(versionOf(archive), 1165);
  const auto entries = entriesOf(archive);
  // Stops the test on a wrong count, since the indexing below would otherwise read past the end.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Arch_MercyWalkInLobby_V1150.vhmesh");
  EXPECT_EQ(entries[1].name, "Prop_ConEdSubstationSocket_V1150.vhmesh");
}

TEST_F(HeroKitFolders, MurkfallArchiveWithNoHeroFoundIsEmpty) {
  const auto archive = root_ / "MurkfallV90_Heroes.vhpak";
  const auto receipt = streamer::packMurkfallV90HeroesArchive(nullptr, archive, folders());
  ASSERT_TRUE(receipt.ok());
  EXPECT_EQ(receipt->entryCount, 0);
  EXPECT_FALSE(receipt->allSHA256Verified);
  EXPECT_TRUE(entriesOf(archive).empty());
}

// One row of the archive lookup table. overrideGiven and inOverride are separate so that a row can
// have the file in the override folder without passing that folder to the lookup.
struct LookupCase {
  const char* what;
  bool overrideGiven, inOverride, inPack, inAssets3D, inBundleTop, inAssetPack;
  // 'o' override, 'p' HearthstockPack, 'a' Assets3D, 't' bundle top, 'f' asset-pack folder, '-' none.
  char expected;
};

class DefaultMurkfallLookup : public HeroKitFolders, public testing::WithParamInterface<LookupCase> {};

TEST_P(DefaultMurkfallLookup, FirstExistingCandidateWins) {
  const auto& c = GetParam();
  const std::string_view name = "MurkfallV90_Heroes.vhpak";
  const auto overrideFolder = root_ / "override";
  // Created in each row, so a row without the file there tests a missing archive in an existing
  // folder.
  std::filesystem::create_directories(overrideFolder);
  if (c.inOverride) put(overrideFolder, name, "o");
  if (c.inPack) put(pack(), name, "p");
  if (c.inAssets3D) put(bundleTop() / "Assets3D", name, "a");
  if (c.inBundleTop) put(bundleTop(), name, "t");
  if (c.inAssetPack) put(assetPack(), name, "f");

  // In the row "no override" the override folder does hold the archive, but nullopt is passed, so
  // the pack's copy must win.
  const auto found = streamer::resolveDefaultMurkfallVHPakURL(
      c.overrideGiven ? std::optional(overrideFolder) : std::nullopt, folders());
  // Stays empty for '-', and two empty optionals compare equal, so one comparison serves hits and
  // misses alike.
  std::optional<std::filesystem::path> expected;
  switch (c.expected) {
    case 'o':
      expected = overrideFolder / name;
      break;
    case 'p':
      expected = pack() / name;
      break;
    case 'a':
      expected = bundleTop() / "Assets3D" / name;
      break;
    case 't':
      expected = bundleTop() / name;
      break;
    case 'f':
      expected = assetPack() / name;
      break;
    default:
      break;
  }
  EXPECT_EQ(found, expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultMurkfallLookup,
    testing::Values(LookupCase{"override holding it wins", true, true, true, true, true, true, 'o'},
                    LookupCase{"override without it falls through", true, false, true, true, true, true, 'p'},
                    LookupCase{"no override", false, true, true, true, true, true, 'p'},
                    LookupCase{"Assets3D after the pack", false, false, false, true, true, true, 'a'},
                    LookupCase{"bundle top after Assets3D", false, false, false, false, true, true, 't'},
                    LookupCase{"asset-pack folder last", true, false, false, false, false, true, 'f'},
                    LookupCase{"nowhere", true, false, false, false, false, false, '-'}));

// Without resourcesRoot the pack's copy is out of reach, so the first lookup finds nothing. The
// asset-pack folder is set on its own and stays searchable, unlike in the hero-mesh search, which
// leaves it out.
TEST_F(HeroKitFolders, DefaultLookupWithoutABundleGoesStraightToTheAssetPackFolder) {
  put(pack(), "MurkfallV90_Heroes.vhpak", "p");
  auto noBundle = folders();
  noBundle.resourcesRoot.reset();
  EXPECT_FALSE(streamer::resolveDefaultMurkfallVHPakURL(std::nullopt, noBundle).has_value());
  put(assetPack(), "MurkfallV90_Heroes.vhpak", "f");
  EXPECT_EQ(streamer::resolveDefaultMurkfallVHPakURL(std::nullopt, noBundle),
            assetPack() / "MurkfallV90_Heroes.vhpak");
}

}  // namespace
