#include "studio/raidmaps/KezCloudKitUGCBrowserStoreV1175.h"

#include <algorithm>

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Uuid.h"
#include "platform/foundation/Verify.h"
#include "studio/StudioSettings.h"

namespace {

// Any failed read looks like an empty file. cloudSaveFinished() relies on this: it takes empty
// bytes as no evidence of what the file holds and then leaves the file alone.
std::vector<std::uint8_t> readOrEmpty(const std::filesystem::path& path) {
  auto bytes = platform::readFile(path, KezUGCVaultStorageV1175::maxMapFileBytes);
  return bytes ? std::move(bytes.value()) : std::vector<std::uint8_t>{};
}

}  // namespace

KezRaidMapStoreServices KezRaidMapStoreServices::standard() {
  KezRaidMapStoreServices services;
  services.queue = &platform::mainQueue();
  std::string connection = platform::environmentValue("GLOAMHOLD_PUBLIC_DATABASE").value_or("");
  if (connection.empty()) connection = studio_settings::kPublicDatabaseConnection;
  if (!connection.empty())
    services.database = platform::clouddb::makePostgresPublicDatabase(*services.queue, connection);
  return services;
}

KezCloudKitUGCBrowserStoreV1175& KezCloudKitUGCBrowserStoreV1175::shared() {
  // Never destroyed: it lives for the whole process.
  static auto* const instance = new std::shared_ptr<KezCloudKitUGCBrowserStoreV1175>(
      KezCloudKitUGCBrowserStoreV1175::make(KezRaidMapStoreServices::standard()));
  return **instance;
}

std::shared_ptr<KezCloudKitUGCBrowserStoreV1175> KezCloudKitUGCBrowserStoreV1175::make(
    KezRaidMapStoreServices services) {
  // std::make_shared cannot reach the private constructor. The shared_ptr owner is needed, because
  // publishRaidMap() calls weak_from_this(), which yields an empty pointer for an object that no
  // shared_ptr owns.
  return std::shared_ptr<KezCloudKitUGCBrowserStoreV1175>(
      new KezCloudKitUGCBrowserStoreV1175(std::move(services)));
}

KezCloudKitUGCBrowserStoreV1175::KezCloudKitUGCBrowserStoreV1175(KezRaidMapStoreServices services)
    : services_(std::move(services)) {
  GLOAM_VERIFY(services_.queue != nullptr, "the raid map store needs the main queue");
  reloadAll();
}

// Must give the same path that saveLocally() writes when no directory is passed. If the two
// drifted apart, the bytes read here would be empty and a finished upload would no longer set the
// synced flag.
std::filesystem::path KezCloudKitUGCBrowserStoreV1175::mapFile(const KezUGCRaidMapRecordV1175& map) const {
  return services_.vault.defaultDirectory() / (map.id() + ".json");
}

// Vault maps come first, in the vault's order, then the built-in packs whose id is not among them.
// A vault file therefore replaces the pack of the same id: with two vault maps, one of them a
// saved pack, the list has 2 + 2 = 4 entries.
void KezCloudKitUGCBrowserStoreV1175::reloadAll() {
  std::vector<KezUGCRaidMapRecordV1175> list = services_.vault.loadLocalVault();
  for (auto& pack : KezUGCVaultStorageV1175::flagshipRaidPacks()) {
    const bool present = std::any_of(list.begin(), list.end(),
                                     [&](const KezUGCRaidMapRecordV1175& m) { return m.id() == pack.id(); });
    if (!present) list.push_back(std::move(pack));
  }
  maps = std::move(list);
}

// Copies the id and props, so a later reload or publish of the map leaves the deployed props as
// they were.
void KezCloudKitUGCBrowserStoreV1175::deployMapLive(const KezUGCRaidMapRecordV1175& map) {
  activeDeployedMapID = map.id();
  activePlacements = map.placements;
  statusMessage =
      "Deployed '" + map.title + "' (" + std::to_string(map.placements.size()) + " live props on 6th Ave)";
}

void KezCloudKitUGCBrowserStoreV1175::clearDeployedMap() {
  activeDeployedMapID = std::nullopt;
  activePlacements = {};
  statusMessage = "Cleared custom UGC props";
}

platform::clouddb::CloudRecord KezCloudKitUGCBrowserStoreV1175::cloudRecordFor(
    const KezUGCRaidMapRecordV1175& map) {
  platform::clouddb::CloudRecord record;
  record.recordType = std::string(KezUGCVaultStorageV1175::recordType);
  // The name is new on each call, so publishing one map twice makes two records that share only
  // their `mapID`.
  record.recordName = platform::Uuid::random().uuidString();
  record.fields = {{"mapID", map.id()},
                   {"title", map.title},
                   {"author", map.authorCallsign},
                   {"district", map.district},
                   {"payloadJSON", platform::json::encodeCompact(map.toJson())}};
  return record;
}

void KezCloudKitUGCBrowserStoreV1175::publishRaidMap(const KezUGCRaidMapRecordV1175& map) {
  KezUGCRaidMapRecordV1175 copy = map;
  try {
    services_.vault.saveLocally(copy);
  } catch (const RaidMapVaultError& error) {
    statusMessage = "Save error: " + error.error().message;
    return;
  }
  // What this publish wrote: the completion marks the map synced only while the file still holds it.
  std::vector<std::uint8_t> savedBytes = readOrEmpty(mapFile(copy));
  reloadAll();
  statusMessage = "Saved '" + copy.title + "' to Vault · Syncing CloudKit…";
  if (!services_.database) {
    statusMessage = "Published '" + copy.title + "' to Local Kez Vault (Ready for Murkfall)";
    return;
  }
  const std::weak_ptr<KezCloudKitUGCBrowserStoreV1175> weak = weak_from_this();
  services_.database->save(cloudRecordFor(copy),
                           [weak, copy, savedBytes = std::move(savedBytes)](platform::Result<void> outcome) {
                             if (auto self = weak.lock()) self->cloudSaveFinished(copy, savedBytes, outcome);
                           });
}

void KezCloudKitUGCBrowserStoreV1175::cloudSaveFinished(const KezUGCRaidMapRecordV1175& published,
                                                        const std::vector<std::uint8_t>& savedBytes,
                                                        const platform::Result<void>& outcome) {
  if (!outcome) {
    statusMessage = "Saved '" + published.title + "' locally (CloudKit container pending)";
    return;
  }
  // A newer save of the same map since this publish must not be overwritten by the older copy.
  const bool stillPublishedVersion = !savedBytes.empty() && readOrEmpty(mapFile(published)) == savedBytes;
  bool flagSaved = !stillPublishedVersion;
  if (stillPublishedVersion) {
    KezUGCRaidMapRecordV1175 synced = published;
    synced.syncedToCloudKit = true;
    try {
      services_.vault.saveLocally(synced);
      flagSaved = true;
    } catch (const RaidMapVaultError&) {
      flagSaved = false;
    }
  }
  reloadAll();
  if (!flagSaved) {
    statusMessage = "Synced '" + published.title + "' to CloudKit · Vault Save Failed";
    return;
  }
  statusMessage = "Synced '" + published.title + "' live to CloudKit Public Vault!";
}
