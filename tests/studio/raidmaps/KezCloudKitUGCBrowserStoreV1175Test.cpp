#include "studio/raidmaps/KezCloudKitUGCBrowserStoreV1175.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <limits>

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Uuid.h"
#include "support/TempFolder.h"

namespace {

using Store = KezCloudKitUGCBrowserStoreV1175;

// Builds a map with four props, one barrel and three crates, which is the count the deploy message
// reports. The creation time is a parameter because vault maps are listed by it.
KezUGCRaidMapRecordV1175 mapNamed(std::string id, std::string title,
                                  std::string createdISO = "2026-03-01T12:00:00Z") {
  return KezUGCRaidMapRecordV1175(std::move(id), std::move(title), "ZORVA-M6", "Midtown 6th Ave",
                                  "A summary.",
                                  {KezUGCPropPlacementV1175("b1", "Barrel", "barrel", 1, 0, -2, 0.5f, 1),
                                   KezUGCPropPlacementV1175("c1", "Crate", "crate", -1, 0, -3, 0, 1.25f),
                                   KezUGCPropPlacementV1175("c2", "Crate", "crate", -2, 0, -4, 0, 1.25f),
                                   KezUGCPropPlacementV1175("c3", "Crate", "crate", -3, 0, -5, 0, 1.25f)},
                                  7, false, std::move(createdISO));
}

struct StoreFixture {
  test_support::TempFolder folder;
  platform::MainQueue queue;
  std::shared_ptr<Store> store;

  // With a connection, the store publishes to that database, which completes on the fixture's queue.
  explicit StoreFixture(std::optional<std::string> connection = std::nullopt) {
    KezRaidMapStoreServices services;
    services.queue = &queue;
    services.vault = KezUGCVaultStorageV1175(folder.path() / "vault");
    if (connection) services.database = platform::clouddb::makePostgresPublicDatabase(queue, *connection);
    store = Store::make(std::move(services));
  }

  // Reads the saved file without going through the store, so it shows what is really on disk. A
  // missing file, broken JSON and a record that cannot be decoded all give nullopt.
  std::optional<KezUGCRaidMapRecordV1175> vaultFile(const std::string& id) const {
    auto text = platform::readTextFile(folder.path() / "vault" / (id + ".json"), 1 << 20);
    if (!text) return std::nullopt;
    auto json = platform::json::parse(text.value());
    if (!json) return std::nullopt;
    return KezUGCRaidMapRecordV1175::fromJson(json.value()).toOptional();
  }
};

// The connection string of the test server, or null when none is set. Callers check for null
// before they use it.
const char* postgres() { return std::getenv("GLOAMHOLD_TEST_POSTGRES"); }

// A map id no earlier run used: the test server's tables outlive one test.
std::string uniqueID(const std::string& stem) { return stem + "_" + platform::Uuid::random().uuidString(); }

// The list starts with the three built-in packs. Of the two saved maps, one has the id of a pack
// and takes its place, so the total is 3 + 2 - 1 = 4. Vault maps are ordered newest first, which
// puts April before March.
TEST(RaidMapStore, ListsVaultMapsBeforeTheBuiltInPacksAndDeploysAndClears) {
  StoreFixture t;
  ASSERT_EQ(t.store->maps->size(), 3u);
  EXPECT_EQ(t.store->maps.value()[0].id(), "flagship_6th_ave_mercy_siege");
  EXPECT_EQ(*t.store->statusMessage, "Flagship + Local Vault Ready");

  // Saving through a second vault object on the same folder goes behind the store's back, so the
  // new maps appear only after reloadAll.
  KezUGCVaultStorageV1175(t.folder.path() / "vault").saveLocally(mapNamed("flagship_squall_killbox", "Mine"));
  KezUGCVaultStorageV1175(t.folder.path() / "vault")
      .saveLocally(mapNamed("newer", "Newer", "2026-04-01T00:00:00Z"));
  t.store->reloadAll();
  ASSERT_EQ(t.store->maps->size(), 4u);
  EXPECT_EQ(t.store->maps.value()[0].id(), "newer");
  EXPECT_EQ(t.store->maps.value()[1].title, "Mine");
  EXPECT_EQ(t.store->maps.value()[2].id(), "flagship_6th_ave_mercy_siege");
  EXPECT_EQ(t.store->maps.value()[3].id(), "flagship_coned_blackout_gauntlet");

  const auto map = mapNamed("m", "Four Props");
  // The deployed map was not saved or listed before: deploying works from the record passed in.
  t.store->deployMapLive(map);
  EXPECT_EQ(*t.store->activeDeployedMapID, std::optional<std::string>("m"));
  EXPECT_EQ(t.store->activePlacements->size(), 4u);
  EXPECT_EQ(*t.store->statusMessage, "Deployed 'Four Props' (4 live props on 6th Ave)");
  t.store->clearDeployedMap();
  EXPECT_FALSE(t.store->activeDeployedMapID->has_value());
  EXPECT_TRUE(t.store->activePlacements->empty());
  EXPECT_EQ(*t.store->statusMessage, "Cleared custom UGC props");
}

// With no database a publish finishes within the call, so the queue is not run here. The map is
// saved and listed first, but its file stays marked as not synced.
TEST(RaidMapStore, WithoutADatabaseAPublishStaysLocalAndASaveErrorIsReported) {
  StoreFixture t;
  t.store->publishRaidMap(mapNamed("local", "Local Only"));
  EXPECT_EQ(*t.store->statusMessage, "Published 'Local Only' to Local Kez Vault (Ready for Murkfall)");
  EXPECT_EQ(t.store->maps.value()[0].id(), "local");
  EXPECT_FALSE(t.vaultFile("local")->syncedToCloudKit);

  const auto before = t.store->maps->size();
  // The slash in the id makes the save fail. A map that could not be saved must not show up in the
  // list either.
  t.store->publishRaidMap(mapNamed("bad/id", "Escape"));
  EXPECT_TRUE(t.store->statusMessage->starts_with("Save error: ")) << *t.store->statusMessage;
  EXPECT_EQ(t.store->maps->size(), before);
}

TEST(RaidMapStore, AnUnreachableDatabaseLeavesTheMapPending) {
  // A port nobody listens on (the discard port on loopback).
  StoreFixture t("host=127.0.0.1 port=9 connect_timeout=2");
  t.store->publishRaidMap(mapNamed("pending", "Pending Map"));
  EXPECT_EQ(*t.store->statusMessage, "Saved 'Pending Map' to Vault · Syncing CloudKit…");
  ASSERT_TRUE(t.queue.runUntil(
      [&] { return t.store->statusMessage->starts_with("Saved 'Pending Map' locally"); }, 60.0));
  EXPECT_EQ(*t.store->statusMessage, "Saved 'Pending Map' locally (CloudKit container pending)");
  EXPECT_FALSE(t.vaultFile("pending")->syncedToCloudKit);
}

// One row of the public table, read back with a plain query.
struct Row {
  std::string mapID, title, author, district, payloadJSON;
};

// Returns every row with this map id, so callers can also detect duplicates. A failed query gives
// an empty list.
std::vector<Row> rowsFor(const std::string& mapID) {
  PGconn* connection = PQconnectdb(postgres());
  EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
  const char* values[] = {mapID.c_str()};
  PGresult* result =
      PQexecParams(connection,
                   "SELECT \"mapID\", \"title\", \"author\", \"district\", \"payloadJSON\" FROM "
                   "\"KezUGCStageBlueprint\" WHERE \"mapID\" = $1",
                   1, nullptr, values, nullptr, nullptr, 0);
  std::vector<Row> rows;
  if (PQresultStatus(result) == PGRES_TUPLES_OK) {
    for (int i = 0; i < PQntuples(result); ++i) {
      // The pointers from PQgetvalue belong to the result, so the text is copied into strings
      // before PQclear frees it.
      rows.push_back(Row{PQgetvalue(result, i, 0), PQgetvalue(result, i, 1), PQgetvalue(result, i, 2),
                         PQgetvalue(result, i, 3), PQgetvalue(result, i, 4)});
    }
  }
  PQclear(result);
  PQfinish(connection);
  return rows;
}

TEST(RaidMapStoreOnPostgres, APublishWritesARowFieldForFieldAndHostileTitlesRoundTrip) {
  if (postgres() == nullptr) GTEST_SKIP() << "no PostgreSQL test server (scripts/services.sh starts one)";
  StoreFixture t(postgres());
  const std::vector<std::string> titles = {"Robert'); DROP TABLE \"KezUGCStageBlueprint\";--",
                                           "semi;colon; \"quoted\" 'single'",
                                           "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0"
                                           "\xA5\x87 \xE0\xA4\xB0\xE0\xA5\x87\xE0\xA4\xA1",
                                           "back\\slash $1 %s"};
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    const std::string id = uniqueID("hostile");
    auto map = mapNamed(id, title);
    map.authorCallsign = "AUTH'OR;";
    map.district = "6th Ave \xE2\x80\x94 South";
    t.store->publishRaidMap(map);
    ASSERT_TRUE(t.queue.runUntil([&] { return t.store->statusMessage->starts_with("Synced '"); }, 60.0))
        << *t.store->statusMessage;
    EXPECT_EQ(*t.store->statusMessage, "Synced '" + title + "' live to CloudKit Public Vault!");
    const auto rows = rowsFor(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mapID, id);
    EXPECT_EQ(rows[0].title, title);
    EXPECT_EQ(rows[0].author, "AUTH'OR;");
    EXPECT_EQ(rows[0].district, map.district);
    // The payload is the map as the caller passed it, compact.
    EXPECT_EQ(rows[0].payloadJSON, *platform::json::encodeCompact(map.toJson()));
    EXPECT_TRUE(t.vaultFile(id)->syncedToCloudKit);
    t.store->statusMessage = "";
  }
  // Publishing again makes a second record of the same map.
  const std::string id = uniqueID("twice");
  t.store->publishRaidMap(mapNamed(id, "Twice"));
  t.store->publishRaidMap(mapNamed(id, "Twice"));
  ASSERT_TRUE(t.queue.runUntil([&] { return rowsFor(id).size() == 2; }, 60.0));
}

TEST(RaidMapStoreOnPostgres, ATitleHoldingANulIsNotSyncedCutShort) {
  if (postgres() == nullptr) GTEST_SKIP() << "no PostgreSQL test server (scripts/services.sh starts one)";
  StoreFixture t(postgres());
  const std::string id = uniqueID("nul_title");
  const std::string title("Before\0After", 12);
  t.store->publishRaidMap(mapNamed(id, title));
  ASSERT_TRUE(t.queue.runUntil(
      [&] { return !t.store->statusMessage->starts_with("Saved '" + title + "' to"); }, 60.0));
  EXPECT_EQ(*t.store->statusMessage, "Saved '" + title + "' locally (CloudKit container pending)");
  EXPECT_TRUE(rowsFor(id).empty());
  EXPECT_FALSE(t.vaultFile(id)->syncedToCloudKit);
}

TEST(RaidMapStoreOnPostgres, ANewerSaveIsNotOverwrittenByAnOlderPublishsCompletion) {
  if (postgres() == nullptr) GTEST_SKIP() << "no PostgreSQL test server (scripts/services.sh starts one)";
  StoreFixture t(postgres());
  const std::string id = uniqueID("lost_update");
  t.store->publishRaidMap(mapNamed(id, "Version One"));
  // The player saves a newer version before the cloud answers (the main queue has not run yet).
  KezUGCVaultStorageV1175(t.folder.path() / "vault").saveLocally(mapNamed(id, "Version Two"));
  ASSERT_TRUE(t.queue.runUntil([&] { return t.store->statusMessage->starts_with("Synced '"); }, 60.0));
  const auto file = t.vaultFile(id);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->title, "Version Two");
  EXPECT_FALSE(file->syncedToCloudKit);
}

TEST(RaidMapStoreOnPostgres, AFailedSecondSaveIsNotReportedAsSynced) {
  if (postgres() == nullptr) GTEST_SKIP() << "no PostgreSQL test server (scripts/services.sh starts one)";
  StoreFixture t(postgres());
  const std::string id = uniqueID("second_save");
  t.store->publishRaidMap(mapNamed(id, "Disk Full"));
  // Every later write of this process fails with EFBIG, as on a full disk (root ignores modes).
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  tiny.rlim_cur = 1;
  setrlimit(RLIMIT_FSIZE, &tiny);
  const bool done = t.queue.runUntil([&] { return t.store->statusMessage->starts_with("Synced '"); }, 60.0);
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(done) << *t.store->statusMessage;
  EXPECT_EQ(*t.store->statusMessage, "Synced 'Disk Full' to CloudKit · Vault Save Failed");
  EXPECT_FALSE(t.vaultFile(id)->syncedToCloudKit);
  ASSERT_EQ(rowsFor(id).size(), 1u);
}

}  // namespace
