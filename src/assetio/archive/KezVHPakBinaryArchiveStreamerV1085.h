#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "assetio/archive/AssetSearchFolders.h"
#include "assetio/archive/KezVHPakStreamReceiptV1085.h"
#include "assetio/archive/VHPakLoadDevice.h"
#include "platform/foundation/Result.h"

// Writes VHPak archives, proves each by reading every entry back, times one load of the whole
// archive file, and extracts single entries. Every operation is synchronous on its caller's thread
// and keeps no state between calls.
//
// The packers return the file system's or the JSON encoder's platform::Error unchanged (domain
// "files" or "json") where the archive's folder cannot be created, the manifest cannot be encoded
// or the archive cannot be written; the write is atomic, so nothing partial is ever left at the
// archive's path. Input files that cannot be read, or are empty, are left out silently.
namespace KezVHPakBinaryArchiveStreamerV1085 {

// Packs the files in list order under their last path components (manifest version 1165). Without
// a device no timed load happens and the receipt's load fields are 0.
platform::Result<KezVHPakStreamReceiptV1085> packFilesToVHPak(
    const std::vector<std::filesystem::path>& fileURLs, const std::filesystem::path& archiveURL,
    const VHPakLoadDevice* device);

// The uncompressed bytes of the first entry named `name` (or `name` + ".vhmesh"), or nothing when
// the archive cannot be read, is damaged, or the entry fails its size or digest check.
std::optional<std::vector<std::uint8_t>> extractEntryData(std::string_view name,
                                                          const std::filesystem::path& archiveURL);

// The three Murkfall hero meshes, in the order they are packed.
inline constexpr std::array<std::string_view, 3> murkfallV90HeroFilenames = {
    "Arch_MercyWalkInLobby_V1150.vhmesh",
    "Prop_ConEdPowerCore_V1150.vhmesh",
    "Prop_ConEdSubstationSocket_V1150.vhmesh",
};

// Packs the hero-kit catalog's meshes that the locator finds, in catalog order (manifest version
// 1085), then verifies the archive from one read of the written file. Besides the packer's errors
// it returns the error of reading the archive back or decoding its manifest.
platform::Result<KezVHPakStreamReceiptV1085> packVerifyAndStreamHeroKits(
    const VHPakLoadDevice& device, const std::filesystem::path& archiveURL);
platform::Result<KezVHPakStreamReceiptV1085> packVerifyAndStreamHeroKits(
    const VHPakLoadDevice& device, const std::filesystem::path& archiveURL,
    const AssetSearchFolders& folders);

// packFilesToVHPak of the Murkfall hero meshes that the locator finds, in list order.
platform::Result<KezVHPakStreamReceiptV1085> packMurkfallV90HeroesArchive(
    const VHPakLoadDevice* device, const std::filesystem::path& archiveURL);
platform::Result<KezVHPakStreamReceiptV1085> packMurkfallV90HeroesArchive(
    const VHPakLoadDevice* device, const std::filesystem::path& archiveURL,
    const AssetSearchFolders& folders);

// The first existing "MurkfallV90_Heroes.vhpak" in: the override folder, the bundle's
// "HearthstockPack" and "Assets3D" folders, the top of the bundle's resources, the absolute
// asset-pack folder. Nothing when none exists.
std::optional<std::filesystem::path> resolveDefaultMurkfallVHPakURL(
    const std::optional<std::filesystem::path>& directoryOverride);
std::optional<std::filesystem::path> resolveDefaultMurkfallVHPakURL(
    const std::optional<std::filesystem::path>& directoryOverride, const AssetSearchFolders& folders);

}  // namespace KezVHPakBinaryArchiveStreamerV1085
