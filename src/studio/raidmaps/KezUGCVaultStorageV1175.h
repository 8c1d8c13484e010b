#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/ThrownError.h"
#include "studio/raidmaps/KezUGCRaidMapRecordV1175.h"

// What a vault save throws. The error keeps the failing layer's domain and code: "files" with the
// errno of the failing step (EINVAL or ENAMETOOLONG for an id that cannot name a file), or
// kRaidMapEncodingDomain when the map cannot be encoded.
// Its own type because the cloud browser tells a failed local save from its other failures.
class RaidMapVaultError : public platform::ThrownError {
 public:
  explicit RaidMapVaultError(platform::Error error) : ThrownError(std::move(error)) {}
};

inline constexpr std::string_view kRaidMapEncodingDomain = "raidmap-encoding";

// The local raid-map vault: a plain folder of one pretty-printed JSON file per map, named after the
// map's id with ".json". The vault keeps no state beyond the folder it defaults to; every call
// does its file work before it returns, and calls may run on any thread.
class KezUGCVaultStorageV1175 {
 public:
  // Cloud record type of published maps.
  static constexpr std::string_view recordType = "KezUGCStageBlueprint";
  static constexpr std::string_view vaultRelativePath = "VornhollowKez/UGCBlueprints";
  // Map files above this size are skipped on load rather than read into memory.
  static constexpr std::uint64_t maxMapFileBytes = 16 * 1024 * 1024;

  // Outcome of the save-and-reload self-check; (false, 0, 0) when a step failed.
  struct RoundTripCheck {
    bool ok = false;
    std::int64_t byteSize = 0;
    std::int64_t propCount = 0;
  };

  // A vault in the user's folder (localVaultDirectory(), looked up on every call).
  KezUGCVaultStorageV1175() = default;
  // A vault in `root`, for tools and tests.
  explicit KezUGCVaultStorageV1175(std::filesystem::path root) : root_(std::move(root)) {}

  // "VornhollowKez/UGCBlueprints" under the application-data folder (XDG data home), or under the
  // temporary folder when there is none. Creates nothing.
  static std::filesystem::path localVaultDirectory();
  static std::filesystem::path localVaultDirectory(const platform::Environment& environment);

  // The folder used when a call names none.
  std::filesystem::path defaultDirectory() const;

  // Writes the map atomically into `directory` (created with its parents) and returns the file's
  // path. Throws RaidMapVaultError; an id that is empty, holds '/' or a NUL byte, or gives a file
  // name too long for the file system is refused before anything is created or written, and a
  // failed encode leaves an earlier file of the map untouched.
  std::filesystem::path saveLocally(
      const KezUGCRaidMapRecordV1175& map,
      const std::optional<std::filesystem::path>& directory = std::nullopt) const;

  // Every map of the folder's "*.json" files, newest createdISO first (stable for equal times, in
  // listing order). Never fails: an unlistable folder gives an empty list and unreadable or
  // undecodable files are left out. Duplicate ids are kept.
  std::vector<KezUGCRaidMapRecordV1175> loadLocalVault(
      const std::optional<std::filesystem::path>& directory = std::nullopt) const;

  // The three built-in maps, built afresh on every call, each stamped with the clock's time.
  static std::vector<KezUGCRaidMapRecordV1175> flagshipRaidPacks(
      const platform::Clock& clock = platform::systemClock());

  // Saves the first built-in pack into `tempDirectory`, loads the folder and compares. The file is
  // left in the folder.
  static RoundTripCheck verifyPublishAndReloadRoundTrip(const std::filesystem::path& tempDirectory);

 private:
  std::optional<std::filesystem::path> root_;
};
