#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// One title's folder of a multi-title distribution.
struct KezSteamTitleDistEntryV1095 {
  std::string title;
  std::int64_t steamAppID = 0;
  double priceUSD = 0;
  std::string steamDeckProfilePath;
  std::string vdfScriptPath;
  // Length of the SPIR-V file as read back, and whether it begins with the SPIR-V magic number.
  std::int64_t spirvModuleBytes = 0;
  bool spirvMagicValid = false;

  bool operator==(const KezSteamTitleDistEntryV1095&) const = default;
};

struct KezSteamMultiTitleDistReceiptV1095 {
  std::string distRootPath;
  std::vector<KezSteamTitleDistEntryV1095> packagedTitles;
  bool allFourTitlesReady = false;
  bool allSPIRVMagicValid = false;
  std::string buildDriverScriptPath;

  bool operator==(const KezSteamMultiTitleDistReceiptV1095&) const = default;
};

// JSON under the field names; decoding requires every key.
nlohmann::ordered_json toJson(const KezSteamTitleDistEntryV1095& entry);
nlohmann::ordered_json toJson(const KezSteamMultiTitleDistReceiptV1095& receipt);
platform::Result<KezSteamTitleDistEntryV1095> decodeSteamTitleDistEntry(const nlohmann::json& value);
platform::Result<KezSteamMultiTitleDistReceiptV1095> decodeSteamMultiTitleDistReceipt(
    const nlohmann::json& value);

// Prepares Steam and Steam Deck folders for the four titles in one call. Synchronous; no state.
namespace KezSteamDeckCrossCompilerV1095 {

struct TitleRow {
  std::string_view title;
  std::int64_t steamAppID;
  double priceUSD;
};
inline constexpr std::array<TitleRow, 4> kTitles = {{
    {"Lumen Skerry", 48001, 9.99},
    {"Ostrin Weir", 48002, 9.99},
    {"Pell Orrery", 48003, 14.99},
    {"Tovrick Murkfall", 48004, 24.99},
}};

inline constexpr std::string_view kSPIRVFilename = "vornhollow_pbr_vulkan13.spv";
inline constexpr std::string_view kProfileFilename = "steam_deck_profile.json";
inline constexpr std::string_view kBuildDriverFilename = "build_steam_all_4_titles.sh";

// The programs the build driver runs, written into it as given (each quoted as one word).
struct BuildDriverTools {
  // The simulation core's test program, run as the driver's first step.
  std::string simCoreTests;
  // The shader compiler; the driver skips compiling when it cannot be found.
  std::string shaderCompiler;

  // ExportSettings::defaultSimCoreTestProgram() and ExportSettings::kShaderCompiler.
  static BuildDriverTools defaults();
};

// For each title: a folder (the title with blanks as underscores) holding the portable export, the
// SPIR-V module, "app_build_<app id>.vdf" and the Steam Deck profile; at the root the build driver,
// which runs `tools.simCoreTests` and then compiles each title's shader with
// `tools.shaderCompiler` (BuildDriverTools::defaults() when not given). Throws the first folder,
// export, write or read-back error (std::filesystem's), leaving what was written.
KezSteamMultiTitleDistReceiptV1095 packageAllFourTitlesForSteamAndSteamDeck(const std::filesystem::path& to);
KezSteamMultiTitleDistReceiptV1095 packageAllFourTitlesForSteamAndSteamDeck(const std::filesystem::path& to,
                                                                            const BuildDriverTools& tools);

// The depot ids of a title's three platform builds (Windows, SteamOS, macOS). They are drawn from a
// block of the app id's own (app id x 10 + 1 ... 3), so they never meet another title's app id or
// depots, as consecutive app ids would.
std::array<std::int64_t, 3> depotIDs(std::int64_t steamAppID);

// The texts written per title and at the root, exposed for tests.
std::vector<std::uint8_t> synthesizeMinimalValidSPIRV13Module();
std::string appBuildScript(std::string_view title, std::int64_t steamAppID);
std::string steamDeckProfile(std::string_view title);
std::string buildDriverScript(const BuildDriverTools& tools);

}  // namespace KezSteamDeckCrossCompilerV1095
