#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "assetio/export/KezSteamExportBundleV1010.h"

// Writes a starter folder for bringing one title to Steam: a Slang shader, a CMake project, the
// app-id file and a launch manifest that records a self-check of the portable simulation kernels.
// Synchronous on the caller's thread; no state.
namespace KezSteamSlangCrossPlatformExporterV1010 {

inline constexpr std::string_view kShaderFilename = "vornhollow_pbr_rhi.slang";
inline constexpr std::string_view kCMakeFilename = "CMakeLists.txt";
inline constexpr std::string_view kAppIDFilename = "steam_appid.txt";
inline constexpr std::string_view kManifestFilename = "steam_launch_manifest.json";

// Creates `to` with its parents and writes the four files, each atomically. Throws
// std::filesystem::filesystem_error at the first folder or file that fails (files written before
// it stay), and the simulation core's SimJsonError when the self-check snapshot does not encode or
// decode (no manifest is then written). A failed self-check is a result, not an error.
KezSteamExportBundleV1010 exportSteamPortableBundle(const std::string& title, std::int64_t steamAppID,
                                                    const std::filesystem::path& to);

// The shader source, the same for every title (57 lines).
std::string_view slangShaderSource();

// The CMake project text for a title. The title reaches the file only in forms CMake cannot read as
// anything but text: in the project name every character that could end or extend the argument
// becomes '_', and in the quoted message line backslashes, quotes and '$' are escaped, line feeds
// and tabs written as escapes and other control characters left out.
std::string cmakeProjectText(std::string_view title);

}  // namespace KezSteamSlangCrossPlatformExporterV1010
