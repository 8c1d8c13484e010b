/*
 * Checks the vault that stores each raid map as a JSON file named after its id, and the built-in
 * flagship packs that come with it. Tests that touch the disk work in a TempFolder of their own:
 * they save with saveLocally, sometimes add or damage files by hand, and read back with
 * loadLocalVault. Loading skips whatever it cannot use, while saving reports trouble by throwing
 * RaidMapVaultError with a domain and a code. The clock for the packs is passed in, so their time
 * stamps can be checked to the second.
 */
#include "studio/raidmaps/KezUGCVaultStorageV1175.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Files.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using Map = KezUGCRaidMapRecordV1175;
using Prop = KezUGCPropPlacementV1175;
using Vault = KezUGCVaultStorageV1175;

// Only the id, the time stamp and the title vary. Many tests pass a bare "2026" as the stamp,
// which works because the vault does not insist on a full date when saving or loading.
Map mapWith(std::string id, std::string createdISO, std::string title = "Map") {
  return Map(std::move(id), std::move(title), "ZORVA-M6", "Midtown", "Summary.",
             {Prop("p1", "Barrel", "barrel", 1.5f, 0.0f, -3.25f, 0.1f, 1.0f)}, 7, false,
             std::move(createdISO));
}

// A failed read gives an empty string, so it shows up in the caller's own checks. The second
// argument caps the read at 1 << 20 bytes.
std::string readText(const fs::path& file) {
  const auto text = platform::readTextFile(file, 1 << 20);
  return text ? text.value() : std::string();
}

// ASSERT_TRUE needs a function that returns void. A failure leaves only this helper, and the
// calling test carries on.
void writeText(const fs::path& file, const std::string& text) {
  ASSERT_TRUE(platform::writeFileAtomically(file, text));
}

// The names come in the order of directory_iterator, which the standard leaves open. Callers must
// not expect them sorted.
std::vector<std::string> folderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

std::vector<std::string> idsOf(const std::vector<Map>& maps) {
  std::vector<std::string> ids;
  for (const auto& map : maps) ids.push_back(map.id());
  return ids;
}

TEST(RaidMapVault, MissingFolderLoadsEmptyAndSavingCreatesItWithParents) {
  test_support::TempFolder temp;
  const fs::path folder = temp.path() / "a" / "b" / "vault";
  const Vault vault(folder);
  // A missing folder counts as an empty vault, and loading must not create it as a side effect.
  // Only saving does that.
  EXPECT_TRUE(vault.loadLocalVault().empty());
  EXPECT_FALSE(fs::exists(folder));

  const Map map = mapWith("m1", "2026-03-01T12:00:00Z");
  const fs::path file = vault.saveLocally(map);
  EXPECT_EQ(file, folder / "m1.json");
  const auto loaded = vault.loadLocalVault();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], map);
  // Nothing but the map's file is left behind.
  EXPECT_EQ(folderNames(folder), std::vector<std::string>{"m1.json"});
}

TEST(RaidMapVault, AnExplicitFolderTakesPrecedenceOverTheVaultsOwn) {
  test_support::TempFolder temp;
  const Vault vault(temp.path() / "own");
  // The folder given in the call replaces the vault's own for that call, which is not even
  // created.
  vault.saveLocally(mapWith("m1", "2026"), temp.path() / "other");
  EXPECT_TRUE(fs::exists(temp.path() / "other" / "m1.json"));
  EXPECT_FALSE(fs::exists(temp.path() / "own"));
  EXPECT_EQ(vault.loadLocalVault(temp.path() / "other").size(), 1u);
}

TEST(RaidMapVault, FileIsPrettyPrintedUtf8WithSortedKeys) {
  test_support::TempFolder temp;
  const Vault vault(temp.path());
  const Map pack = Vault::flagshipRaidPacks()[2];
  const std::string text = readText(vault.saveLocally(pack));
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("Squalls \xE2\x80\x94 chained"), std::string::npos) << "the em dash as UTF-8";

  const char* mapKeys[] = {"\"authorCallsign\"", "\"createdISO\"", "\"district\"", "\"id\"",
                           "\"likes\"",          "\"placements\"", "\"summary\"",  "\"syncedToCloudKit\"",
                           "\"title\""};
  // The expected keys are listed alphabetically, so rising positions prove that the file is
  // sorted. Zero works as the start because the opening brace sits at offset 0 and every key comes
  // after it.
  std::size_t previous = 0;
  for (const char* key : mapKeys) {
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, previous) << key;  // first occurrences: the map's own keys come before its props
    previous = at;
  }
  // Inside the first prop.
  const std::size_t propStart = text.find('{', text.find("\"placements\""));
  const char* propKeys[] = {"\"id\"", "\"label\"", "\"meshKind\"", "\"scale\"",
                            "\"x\"",  "\"y\"",     "\"yawRad\"",   "\"z\""};
  // Searching from the brace of the first prop skips the map's own "id", which stands earlier in
  // the text.
  previous = propStart;
  for (const char* key : propKeys) {
    const std::size_t at = text.find(key, propStart);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, previous) << key;
    previous = at;
  }
  EXPECT_NE(text.find("\"yawRad\": 0.2"), std::string::npos) << "floats as their shortest decimal";
}

TEST(RaidMapVault, LoadKeepsOnlyReadableLowerCaseJsonFiles) {
  test_support::TempFolder temp;
  const Vault vault(temp.path());
  const Map valid = mapWith("a", "2026-01-01T00:00:00Z");
  vault.saveLocally(valid);
  // The copies hold a valid map, so if their names were accepted they would load as second and
  // third entries. Only the file name rules them out.
  fs::copy_file(temp.path() / "a.json", temp.path() / "b.JSON");
  writeText(temp.path() / "c.json", "{\"id\": \"c\", ");
  fs::copy_file(temp.path() / "a.json", temp.path() / "notes.txt");
  // A folder whose name ends in .json must be passed over, not opened as a file or treated as an
  // error.
  fs::create_directory(temp.path() / "d.json");
  // Well-formed JSON that lacks a required key: the parser accepts it, and Map::fromJson has to
  // turn it down.
  nlohmann::json noLikes = nlohmann::json(mapWith("e", "2026").toJson());
  noLikes.erase("likes");
  writeText(temp.path() / "e.json", noLikes.dump());
  writeText(temp.path() / "f.json", "[]");
  // The byte 0xFF cannot occur in UTF-8, so this file fails as text although its brackets and
  // quotes are in order.
  writeText(temp.path() / "g.json", std::string("{\"id\": \"\xFF\"}"));

  const auto loaded = vault.loadLocalVault();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], valid);
  // Nothing the loader skipped is removed.
  EXPECT_TRUE(fs::exists(temp.path() / "c.json"));
}

TEST(RaidMapVault, FilesAboveTheSizeLimitAreSkippedUnread) {
  test_support::TempFolder temp;
  const Vault vault(temp.path());
  const std::string map = readText(vault.saveLocally(mapWith("m", "2026")));
  // Trailing white space keeps the JSON valid, so only the size tells the two files apart.
  writeText(temp.path() / "at-limit.json", map + std::string(Vault::maxMapFileBytes - map.size(), ' '));
  // One byte more than the file above, which has exactly maxMapFileBytes and must still load.
  writeText(temp.path() / "over-limit.json", map + std::string(Vault::maxMapFileBytes - map.size() + 1, ' '));
  // The two are m.json and at-limit.json. Both carry the id "m", and the vault does not merge
  // them.
  EXPECT_EQ(vault.loadLocalVault().size(), 2u);
}

TEST(RaidMapVault, HiddenJsonFilesAreListedToo) {
  test_support::TempFolder temp;
  const Vault vault(temp.path());
  vault.saveLocally(mapWith("m", "2026"));
  // The rename also makes the file name differ from the id inside. The map still loads, so the two
  // need not agree.
  fs::rename(temp.path() / "m.json", temp.path() / ".m.json");
  EXPECT_EQ(vault.loadLocalVault().size(), 1u);
}

TEST(RaidMapVault, NewestFirstWithTiesInListingOrderAndDuplicatesKept) {
  test_support::TempFolder temp;
  const Vault vault(temp.path());
  vault.saveLocally(mapWith("old", "2024-12-31T23:59:59Z"));
  vault.saveLocally(mapWith("new", "2026-01-01T00:00:00Z"));
  vault.saveLocally(mapWith("tieA", "2025-06-01T00:00:00Z"));
  vault.saveLocally(mapWith("tieB", "2025-06-01T00:00:00Z"));
  vault.saveLocally(mapWith("tieC", "2025-06-01T00:00:00Z"));
  // A second file with the same id and stamp, which must appear as an entry of its own.
  fs::copy_file(temp.path() / "new.json", temp.path() / "copy-of-new.json");

  // The order of a listing is not fixed, so the expected order of the ties is read from the folder
  // itself. This relies on two listings of an unchanged folder agreeing.
  std::vector<std::string> tiesInListingOrder;
  for (const auto& name : folderNames(temp.path())) {
    // The first four characters drop the extension: "tieA.json" becomes "tieA".
    if (name.starts_with("tie")) tiesInListingOrder.push_back(name.substr(0, 4));
  }
  const auto ids = idsOf(vault.loadLocalVault());
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(ids[0], "new");
  EXPECT_EQ(ids[1], "new");
  // Five saved maps and one copy make six entries: "new" twice, then the three ties at 2 to 4,
  // then "old". The ties keep their listing order only if the sort is stable.
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 2, ids.begin() + 5), tiesInListingOrder);
  EXPECT_EQ(ids[5], "old");
}

TEST(RaidMapVault, SavingAgainReplacesTheFile) {
  test_support::TempFolder temp;
  const Vault vault(temp.path());
  vault.saveLocally(mapWith("m", "2026", "First"));
  // The same id leads to the same file name, so the second save takes the place of the first.
  vault.saveLocally(mapWith("m", "2026", "Second"));
  const auto loaded = vault.loadLocalVault();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].title, "Second");
  EXPECT_EQ(folderNames(temp.path()).size(), 1u);
}

TEST(RaidMapVault, IdsThatCannotNameOneFileAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::string id;
    int code;
  };
  // The file name is the id plus ".json". With 251 characters that makes 256 bytes, one over the
  // usual limit of 255 for a name, while the 250 used further down just fits. The NUL case passes
  // its length explicitly, because the string would otherwise end after "a".
  const Case cases[] = {
      {"empty", "", EINVAL},
      {"separator", "maps/evil", EINVAL},
      {"parent escape", "../../escaped", EINVAL},
      {"absolute", "/tmp/escaped", EINVAL},
      {"NUL byte", std::string("a\0b", 3), EINVAL},
      {"too long", std::string(251, 'x'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    test_support::TempFolder temp;
    const fs::path folder = temp.path() / "vault";
    const Vault vault(folder);
    try {
      vault.saveLocally(mapWith(c.id, "2026"));
      // Reached only if nothing was thrown. It records the failure without ending the loop, so the
      // other cases still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RaidMapVaultError& error) {
      EXPECT_EQ(error.error().domain, "files") << c.what;
      EXPECT_EQ(error.error().code, c.code) << c.what;
      EXPECT_FALSE(std::string(error.what()).empty());
    }
    // Even the vault folder must not exist, so the id has to be checked before any folder is
    // created.
    EXPECT_TRUE(folderNames(temp.path()).empty()) << c.what;
  }
  // The longest id the check lets through names a file the file system can hold.
  test_support::TempFolder temp;
  const Vault vault(temp.path());
  const std::string longest(250, 'x');
  // Either outcome passes, since it depends on how long a temporary name the atomic writer picks:
  // a complete file, or an error and an empty folder.
  try {
    vault.saveLocally(mapWith(longest, "2026"));
    EXPECT_TRUE(fs::exists(temp.path() / (longest + ".json")));
  } catch (const RaidMapVaultError& error) {
    // The atomic writer's temporary name is longer still; refused, with nothing left behind.
    EXPECT_EQ(error.error().code, ENAMETOOLONG);
    EXPECT_TRUE(folderNames(temp.path()).empty());
  }
}

TEST(RaidMapVault, AMapThatCannotBeEncodedLeavesTheEarlierFileUntouched) {
  test_support::TempFolder temp;
  const Vault vault(temp.path());
  const fs::path file = vault.saveLocally(mapWith("m", "2026"));
  const std::string before = readText(file);

  // The same id as the saved map, so a successful save would replace m.json. The other stamp would
  // make that visible in the text.
  Map broken = mapWith("m", "2027");
  broken.placements[0].z = std::numeric_limits<float>::quiet_NaN();
  try {
    vault.saveLocally(broken);
    ADD_FAILURE() << "no error";
  } catch (const RaidMapVaultError& error) {
    // The domain tells a map that cannot be written as JSON from trouble with the disk, which is
    // reported under "files".
    EXPECT_EQ(error.error().domain, kRaidMapEncodingDomain);
  }
  // This holds only if the whole text is encoded before the old file is replaced.
  EXPECT_EQ(readText(file), before);
  EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"m.json"});
}

TEST(RaidMapVault, AFolderThatCannotBeCreatedIsAFilesError) {
  test_support::TempFolder temp;
  writeText(temp.path() / "plain-file", "x");
  // A regular file stands where a parent folder is needed, so creating the vault folder has to
  // fail.
  const Vault vault(temp.path() / "plain-file" / "vault");
  try {
    vault.saveLocally(mapWith("m", "2026"));
    ADD_FAILURE() << "no error";
  } catch (const RaidMapVaultError& error) {
    EXPECT_EQ(error.error().domain, "files");
    EXPECT_NE(error.error().code, 0);
  }
  // On the same unusable path, loading gives an empty list, as it does for a missing folder, while
  // saving throws.
  EXPECT_TRUE(vault.loadLocalVault().empty());
}

TEST(RaidMapVault, FlagshipPacksAreBuiltAfreshAndStampedWithTheClock) {
  platform::ManualClock clock(0.0, 1772366400.0);  // 2026-03-01T12:00:00Z
  const auto first = Vault::flagshipRaidPacks(clock);
  // ASSERT, because the code below indexes three packs.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(idsOf(first),
            (std::vector<std::string>{"flagship_6th_ave_mercy_siege", "flagship_coned_blackout_gauntlet",
                                      "flagship_squall_killbox"}));
  struct Expected {
    const char* title;
    const char* author;
    const char* district;
    std::int64_t likes;
    std::size_t props;
  };
  const Expected expected[] = {
      {"6th Ave Mercy Hospital Siege", "VORNHOLLOW-HQ", "Midtown 6th Ave", 412, 4},
      {"ConEd Blackout Convoy Gauntlet", "ZORVA-M6", "6th Ave Power Corridor", 289, 3},
      {"Cat-4 Murkfall Killbox", "VORNHOLLOW-KEZ", "Times Square South", 344, 4},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(first[i].title, expected[i].title);
    EXPECT_EQ(first[i].authorCallsign, expected[i].author);
    EXPECT_EQ(first[i].district, expected[i].district);
    EXPECT_EQ(first[i].likes, expected[i].likes);
    EXPECT_EQ(first[i].placements.size(), expected[i].props);
    EXPECT_TRUE(first[i].syncedToCloudKit);
    EXPECT_EQ(first[i].createdISO, "2026-03-01T12:00:00Z");
    for (const auto& prop : first[i].placements) EXPECT_EQ(prop.y, 0.0f);
  }
  const Prop& c2 = first[0].placements[3];
  EXPECT_EQ(c2.id(), "c2");
  EXPECT_EQ(c2.label, "6th Ave Ambush Crate");
  EXPECT_EQ(c2.meshKind, "crate");
  EXPECT_EQ(c2.x, -5.4f);
  EXPECT_EQ(c2.z, -38.5f);
  EXPECT_EQ(c2.yawRad, -0.35f);
  EXPECT_EQ(c2.scale, 1.25f);
  // The em dash is spelled out as bytes. The space after \x94 matters: a hex escape runs on
  // through hex digits, and the c of "chained" is one.
  EXPECT_EQ(
      first[2].summary,
      "Built for 3x Scrap Cat-4 Squalls \xE2\x80\x94 chained barrel dominoes designed to bait Screamers and "
      "Acid Spitters.");

  clock.advance(1.0);
  const auto second = Vault::flagshipRaidPacks(clock);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(second[i].createdISO, "2026-03-01T12:00:01Z");
    EXPECT_NE(second[i], first[i]);
    // Once the first stamp is put back the packs must be equal, which proves that the stamp is the
    // only thing that depends on the clock.
    Map restamped = second[i];
    restamped.createdISO = first[i].createdISO;
    EXPECT_EQ(restamped, first[i]);
  }
}

TEST(RaidMapVault, SelfCheckRoundTripsTheFirstPack) {
  test_support::TempFolder temp;
  const auto check = Vault::verifyPublishAndReloadRoundTrip(temp.path() / "scratch");
  EXPECT_TRUE(check.ok);
  EXPECT_GT(check.byteSize, 0);
  EXPECT_LT(check.byteSize, 4096);
  // The reported size must match the file on disk, which also shows that the self check leaves its
  // file in the folder it was given.
  EXPECT_EQ(check.byteSize, static_cast<std::int64_t>(fs::file_size(temp.path() / "scratch" /
                                                                    "flagship_6th_ave_mercy_siege.json")));
  EXPECT_EQ(check.propCount, 4);

  writeText(temp.path() / "plain-file", "x");
  // Here the folder cannot be created. The self check does not let the error out as an exception
  // but returns ok as false with both numbers at zero.
  const auto failed = Vault::verifyPublishAndReloadRoundTrip(temp.path() / "plain-file" / "scratch");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.byteSize, 0);
  EXPECT_EQ(failed.propCount, 0);
}

TEST(RaidMapVault, UserVaultLivesUnderTheApplicationDataFolder) {
  // XDG_DATA_HOME wins over HOME, and without it the path falls back to .local/share under HOME.
  // The variables are passed in, so the result does not depend on the machine.
  EXPECT_EQ(Vault::localVaultDirectory({{"XDG_DATA_HOME", "/data/home"}, {"HOME", "/home/u"}}),
            fs::path("/data/home/VornhollowKez/UGCBlueprints"));
  EXPECT_EQ(Vault::localVaultDirectory({{"HOME", "/home/u"}}),
            fs::path("/home/u/.local/share/VornhollowKez/UGCBlueprints"));
  // Without arguments the folder depends on who runs the test, so the default vault is compared
  // with the same function and not with a fixed path.
  EXPECT_EQ(Vault().defaultDirectory(), Vault::localVaultDirectory());
  EXPECT_EQ(Vault("/x").defaultDirectory(), fs::path("/x"));
}

}  // namespace
