#pragma once

#include <string_view>

// Settings of the mesh vault and its texture bank, fixed when the program is built.
namespace VistrelVaultSettings {

// The shared asset pack's absolute folder: searched for the perimeter-scenery meshes after the
// program's own "HearthstockPack" folder, and for the sky panorama after the vault folder. The same
// folder the archive tools search last.
inline constexpr std::string_view kAbsoluteAssetPackFolder = "/opt/gloamhold/HearthstockPack";

// Name of the asset-pack folder under the program's resources.
inline constexpr std::string_view kAssetPackSubfolder = "HearthstockPack";

// File name of the sky panorama.
inline constexpr std::string_view kSkyPanoramaFilename = "Sky_BrinewoodBayV78.png";

// Largest loose mesh file the vault reads; a larger one is treated as unreadable.
inline constexpr unsigned long long kMaxLooseMeshBytes = 1ull << 30;

// Most 32-bit indices one mesh may build (a 1 GiB index buffer). Meshlets may share index bytes, so
// a small file can name far more triangles than it has bytes; one that names more than this is
// refused.
inline constexpr unsigned long long kMaxMeshIndices = 1ull << 28;

}  // namespace VistrelVaultSettings
