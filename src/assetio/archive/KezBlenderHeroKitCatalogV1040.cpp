#include "assetio/archive/KezBlenderHeroKitCatalogV1040.h"

#include <string>
#include <utility>
#include <vector>

namespace KezBlenderHeroKitCatalogV1040 {

std::optional<std::filesystem::path> locateHeroAsset(std::string_view filename) {
  return locateHeroAsset(filename, AssetSearchFolders::standard());
}

std::optional<std::filesystem::path> locateHeroAsset(std::string_view filename,
                                                     const AssetSearchFolders& folders) {
  std::vector<std::filesystem::path> candidates;
  if (!folders.heroKitDevelopmentFolder.empty()) {
    candidates.emplace_back(folders.heroKitDevelopmentFolder + std::string(filename));
  }
  if (folders.resourcesRoot) {
    candidates.push_back(*folders.resourcesRoot / "HearthstockPack" / filename);
    candidates.push_back(*folders.resourcesRoot / filename);
  }
  return firstExistingPath(std::move(candidates));
}

}  // namespace KezBlenderHeroKitCatalogV1040
