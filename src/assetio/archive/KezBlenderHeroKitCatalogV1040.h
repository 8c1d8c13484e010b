#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "assetio/archive/AssetSearchFolders.h"

// The factory tooling's catalog of the six hero-kit meshes and the locator that finds a hero asset
// on disk.
namespace KezBlenderHeroKitCatalogV1040 {

// The hero-kit mesh files, in the order the kits are packed and shown.
inline constexpr std::array<std::string_view, 6> canonicalFilenames = {
    "Hero_GrandPiano_V1040.vhmesh",    "Hero_CrystalChandelier_V1040.vhmesh",
    "Hero_CoopMoverBot_V1040.vhmesh",  "Hero_PlasmaCoreTank_V1040.vhmesh",
    "Hero_GolfProAvatar_V1040.vhmesh", "Hero_SiliconDiePackage_V1040.vhmesh",
};

// True for a name that stays inside the folder it is looked up in: not empty, no '/', no NUL, no "..".
bool isPlainHeroAssetName(std::string_view filename);

// The first regular file (or link to one) among: the development folder followed directly by
// `filename`, the bundle's "HearthstockPack" folder, the top of the bundle's resources (both skipped
// without a resource folder). A folder of that name does not count. Never reads, never fails;
// nothing when no candidate is a file or the name is not plain (isPlainHeroAssetName).
std::optional<std::filesystem::path> locateHeroAsset(std::string_view filename);
std::optional<std::filesystem::path> locateHeroAsset(std::string_view filename,
                                                     const AssetSearchFolders& folders);

}  // namespace KezBlenderHeroKitCatalogV1040
