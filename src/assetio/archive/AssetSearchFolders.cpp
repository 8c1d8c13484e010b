/*
 * Fills the standard search folders from the settings and the resources root, and picks the first
 * existing path from a list.
 */
#include "assetio/archive/AssetSearchFolders.h"

#include <system_error>
#include <utility>

#include "assetio/archive/ArchiveSettings.h"
#include "platform/foundation/StandardFolders.h"

AssetSearchFolders AssetSearchFolders::standard() {
  // The application's resources root stands in for the bundle's resource folder.
  return AssetSearchFolders{std::string(ArchiveSettings::heroKitDevelopmentFolder), platform::resourcesRoot(),
                            std::filesystem::path(ArchiveSettings::kAbsoluteAssetPackFolder)};
}

std::optional<std::filesystem::path> firstExistingPath(std::vector<std::filesystem::path> candidates) {
  for (auto& candidate : candidates) {
    std::error_code error;
    // With an error_code, a path that cannot be examined counts as missing instead of throwing.
    if (std::filesystem::exists(candidate, error)) return std::move(candidate);
  }
  return std::nullopt;
}
