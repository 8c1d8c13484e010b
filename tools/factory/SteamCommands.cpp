#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "FactoryCommand.h"
#include "assetio/export/KezSteamDeckCrossCompilerV1095.h"
#include "assetio/export/KezSteamSlangCrossPlatformExporterV1010.h"
#include "engine/core/VistrelLanguage.h"
#include "game/GloamholdCatalogs.h"

namespace factory {

namespace {

// Valve's own test application, the usual stand-in until a title has an app id of its own.
constexpr std::int64_t kPlaceholderAppID = 480;

// A name that is not in the table yields the first entry, so a caller's kName must match the
// table's spelling or usage would describe another command.
const FactoryCommand& commandNamed(std::string_view name) {
  for (const auto& command : factoryCommands()) {
    if (command.name == name) return command;
  }
  return factoryCommands()[0];
}

}  // namespace

int runSteamExport(std::span<const std::string> arguments) {
  static constexpr std::string_view kName = "steam-export";
  const FactoryCommand& self = commandNamed(kName);
  std::string folder;
  std::string title = GloamholdCatalogs::displayTitles().at(VistrelLanguage::english);
  std::int64_t appID = kPlaceholderAppID;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An option counts only when a value follows it. A trailing "--title" fails this test and the
    // folder test below, because of its dash, and so ends in usage. The value itself may begin
    // with a dash.
    if (argument == "--title" && i + 1 < arguments.size()) {
      title = arguments[++i];
    } else if (argument == "--app-id" && i + 1 < arguments.size()) {
      const std::string& text = arguments[++i];
      // from_chars takes no leading space or plus sign and stops at the first character that is
      // not a digit, so the end check is what rejects "480x". Empty and overflowing text set the
      // error, and "-5" parses but fails the sign check.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), appID);
      if (error != std::errc() || end != text.data() + text.size() || appID < 0) {
        return fail(kName, "the app id \"" + text + "\" is not a non-negative whole number");
      }
    } else if (folder.empty() && !argument.empty() && argument[0] != '-') {
      // Only the first plain argument becomes the folder. A second one finds folder already set
      // and falls through to usage.
      folder = argument;
    } else {
      return usage(self);
    }
  }
  if (folder.empty()) return usage(self);

  std::printf("steam-export: exporting \"%s\" (app id %lld) into %s\n", title.c_str(),
              static_cast<long long>(appID), folder.c_str());
  const auto bundle =
      KezSteamSlangCrossPlatformExporterV1010::exportSteamPortableBundle(title, appID, folder);
  std::printf("steam-export:   %s\n", bundle.slangShaderPath.c_str());
  std::printf("steam-export:   %s\n", bundle.cmakeProjectPath.c_str());
  std::printf("steam-export:   %s\n", (std::filesystem::path(bundle.outputDirectory) /
                                       KezSteamSlangCrossPlatformExporterV1010::kAppIDFilename)
                                          .c_str());
  std::printf("steam-export:   %s\n", bundle.manifestPath.c_str());
  std::printf(
      "steam-export: simulation self-check %s (carry %.1f yd, %.0f GFLOPS, snapshot %lld bytes, %s)\n",
      bundle.portableSimCoreVerified ? "verified" : "NOT verified", bundle.lunarCarryYards,
      bundle.ostrinWeirGFLOPS, static_cast<long long>(bundle.snapshotBytes),
      bundle.snapshotExactRoundTrip ? "exact round trip" : "round trip DIFFERS");
  return 0;
}

int runSteamDeck(std::span<const std::string> arguments) {
  static constexpr std::string_view kName = "steam-deck";
  const FactoryCommand& self = commandNamed(kName);
  std::string folder;
  auto tools = KezSteamDeckCrossCompilerV1095::BuildDriverTools::defaults();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--sim-core-tests" && i + 1 < arguments.size() && !arguments[i + 1].empty()) {
      // The driver runs from its own folder, so a relative path is made absolute here.
      tools.simCoreTests = std::filesystem::absolute(arguments[++i]).lexically_normal().string();
    } else if (argument == "--shader-compiler" && i + 1 < arguments.size() && !arguments[i + 1].empty()) {
      tools.shaderCompiler = arguments[++i];
    } else if (folder.empty() && !argument.empty() && argument[0] != '-') {
      folder = argument;
    } else {
      return usage(self);
    }
  }
  if (folder.empty()) return usage(self);
  std::printf("steam-deck: packaging the four titles into %s\n", folder.c_str());
  std::printf("steam-deck: the build driver tests the simulation core with %s and compiles shaders with %s\n",
              tools.simCoreTests.c_str(), tools.shaderCompiler.c_str());
  std::error_code error;
  if (!std::filesystem::is_regular_file(tools.simCoreTests, error)) {
    std::printf(
        "steam-deck: warning: %s does not exist; the driver's first step fails until it does "
        "(--sim-core-tests names another)\n",
        tools.simCoreTests.c_str());
  }
  std::fflush(stdout);
  const auto receipt =
      KezSteamDeckCrossCompilerV1095::packageAllFourTitlesForSteamAndSteamDeck(folder, tools);
  for (const auto& entry : receipt.packagedTitles) {
    std::printf("steam-deck:   %-18s app %lld  SPIR-V %lld bytes%s  %s\n", entry.title.c_str(),
                static_cast<long long>(entry.steamAppID), static_cast<long long>(entry.spirvModuleBytes),
                entry.spirvMagicValid ? "" : " (BAD MAGIC)", entry.vdfScriptPath.c_str());
  }
  std::printf("steam-deck: build driver %s\n", receipt.buildDriverScriptPath.c_str());
  if (!receipt.allFourTitlesReady || !receipt.allSPIRVMagicValid) {
    return fail(kName, "a title folder is incomplete or its SPIR-V module does not read back");
  }
  return 0;
}

}  // namespace factory
