#include "assetio/archive/KezBlenderHeroKitCatalogV1040.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace KezBlenderHeroKitCatalogV1040 {

std::optional<std::filesystem::path> locateHeroAsset(std::string_view filename) {
  return locateHeroAsset(filename, AssetSearchFolders::standard());
}

bool isPlainHeroAssetName(std::string_view filename) {
  return !filename.empty() && filename.find('/') == std::string_view::npos &&
         filename.find('\0') == std::string_view::npos && filename.find("..") == std::string_view::npos;
}

std::optional<std::filesystem::path> locateHeroAsset(std::string_view filename,
                                                     const AssetSearchFolders& folders) {
  // The development folder is joined by plain concatenation, so a separator or ".." in the name
  // would reach files outside the searched folders.
  if (!isPlainHeroAssetName(filename)) return std::nullopt;
  std::vector<std::filesystem::path> candidates;
  if (!folders.heroKitDevelopmentFolder.empty()) {
    candidates.emplace_back(folders.heroKitDevelopmentFolder + std::string(filename));
  }
  if (folders.resourcesRoot) {
    candidates.push_back(*folders.resourcesRoot / "HearthstockPack" / filename);
    candidates.push_back(*folders.resourcesRoot / filename);
  }
  // Every caller reads the asset whole, so only a file (or a link to one) counts as found.
  for (auto& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace KezBlenderHeroKitCatalogV1040
