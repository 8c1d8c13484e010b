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

// The first existing path among: the development folder followed directly by `filename`, the
// bundle's "HearthstockPack" folder, the top of the bundle's resources (both skipped without a
// resource folder). Only tests for existence (a folder of that name counts); never reads, never
// fails; nothing when no candidate exists.
std::optional<std::filesystem::path> locateHeroAsset(std::string_view filename);
std::optional<std::filesystem::path> locateHeroAsset(std::string_view filename,
                                                     const AssetSearchFolders& folders);

}  // namespace KezBlenderHeroKitCatalogV1040
