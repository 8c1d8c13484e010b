#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clouddb/PublicDatabase.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Published.h"
#include "studio/raidmaps/KezUGCRaidMapRecordV1175.h"
#include "studio/raidmaps/KezUGCVaultStorageV1175.h"

// What the store runs on; tests give their own queue, vault folder and database. The database
// hands its completions to the same queue.
struct KezRaidMapStoreServices {
  platform::MainQueue* queue = nullptr;
  KezUGCVaultStorageV1175 vault;
  // The public database; none when no connection is configured ("no account"), the default.
  std::shared_ptr<platform::clouddb::PublicDatabase> database;

  // The main queue, the user's vault and, when GLOAMHOLD_PUBLIC_DATABASE (or the setting) names a
  // PostgreSQL connection, that database.
  static KezRaidMapStoreServices standard();
};

// The raid-map browser: the maps of the local vault plus the built-in packs, the deployed map and
// its props, and a one-line status of the last operation. Publishing saves into the vault and, with
// a database configured, also to the public database, marking the map synced when that save works.
//
// Threads: everything on the main thread (the services' queue), where the database runs its
// completions.
class KezCloudKitUGCBrowserStoreV1175 : public std::enable_shared_from_this<KezCloudKitUGCBrowserStoreV1175> {
 public:
  static constexpr std::string_view kInitialStatus = "Flagship + Local Vault Ready";

  // The process-wide store on the standard services, made once on first use.
  static KezCloudKitUGCBrowserStoreV1175& shared();
  static std::shared_ptr<KezCloudKitUGCBrowserStoreV1175> make(KezRaidMapStoreServices services);

  platform::ChangeSignal objectWillChange;
  platform::Published<std::vector<KezUGCRaidMapRecordV1175>> maps{{}, &objectWillChange};
  platform::Published<std::optional<std::string>> activeDeployedMapID{std::nullopt, &objectWillChange};
  platform::Published<std::vector<KezUGCPropPlacementV1175>> activePlacements{{}, &objectWillChange};
  platform::Published<std::string> statusMessage{std::string(kInitialStatus), &objectWillChange};

  void reloadAll();
  void deployMapLive(const KezUGCRaidMapRecordV1175& map);
  void clearDeployedMap();
  void publishRaidMap(const KezUGCRaidMapRecordV1175& map);

  // The public record of a map (a fresh upper-case UUID as its name); the payload is left out when
  // the map cannot be encoded.
  static platform::clouddb::CloudRecord cloudRecordFor(const KezUGCRaidMapRecordV1175& map);

 private:
  explicit KezCloudKitUGCBrowserStoreV1175(KezRaidMapStoreServices services);
  void cloudSaveFinished(const KezUGCRaidMapRecordV1175& published,
                         const std::vector<std::uint8_t>& savedBytes, const platform::Result<void>& outcome);
  std::filesystem::path mapFile(const KezUGCRaidMapRecordV1175& map) const;

  KezRaidMapStoreServices services_;
};
