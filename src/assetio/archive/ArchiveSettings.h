#pragma once

#include <cstdint>
#include <string_view>

// Settings of the archive streamer and the hero-kit catalog. They are fixed when the program is
// built; tools that need other folders pass their own search folders (AssetSearchFolders.h).
namespace ArchiveSettings {

// Folder on a development machine where the hero kits sit beside the shared asset pack. A hero
// asset's file name is appended to it directly, so it ends in a slash; left empty, the locator
// looks in the bundle only.
inline constexpr std::string_view heroKitDevelopmentFolder = "/opt/gloamhold/HearthstockPack/";

// Absolute asset-pack folder that the default Murkfall hero archive lookup tries last.
inline constexpr std::string_view kAbsoluteAssetPackFolder = "/opt/gloamhold/HearthstockPack";

// Largest file a pack takes in, and the largest uncompressed size a reader believes before it
// allocates: a damaged manifest cannot make an extraction reserve more than this.
inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{1} << 30;

// Largest archive file a reader loads into memory.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{4} << 30;

// Largest destination buffer the timed load's device can make, as a GPU device has a buffer
// length limit; a larger archive is not loaded.
inline constexpr std::uint64_t kMaxLoadBufferBytes = std::uint64_t{4} << 30;

}  // namespace ArchiveSettings
