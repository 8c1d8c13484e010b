/*
 * Renders the hero kits into one PNG on a headless GPU device and reports on each kit it audited.
 * The steps run in a fixed chain of device, renderer and proof, and the first that fails ends the
 * command with its own message. Success needs both a written picture and all the catalogue's kits
 * in it.
 */
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "FactoryCommand.h"
#include "assetio/archive/ArchiveSettings.h"
#include "engine/herokit/KezMetal4HeroShowcaseRendererV1040.h"
#include "platform/gpu/Gpu.h"

namespace factory {

int runHeroShowcase(std::span<const std::string> arguments) {
  static constexpr std::string_view kName = "hero-showcase";
  // A leading hyphen is refused so that a mistyped option such as "--help" does not become a file
  // name.
  if (arguments.size() != 1 || arguments[0].empty() || arguments[0][0] == '-') {
    // Index 0 must stay the hero-showcase row of the command table, or the wrong usage would be
    // printed.
    return usage(factoryCommands()[0]);
  }
  const std::filesystem::path png = arguments[0];

  std::printf("hero-showcase: opening the headless GPU device\n");
  auto device = platform::gpu::createHeadlessDevice();
  if (!device) return fail(kName, "no headless OpenGL 4.5 device (EGL) could be made");
  std::printf("hero-showcase: %s\n", device->info().renderer.c_str());
  auto renderer = KezMetal4HeroShowcaseRendererV1040::make(device);
  if (!renderer) return fail(kName, "the showcase shader program or its pipelines could not be built");

  std::printf("hero-showcase: loading the hero kits and rendering %ux%u\n",
              KezMetal4HeroShowcaseRendererV1040::kProofWidth,
              KezMetal4HeroShowcaseRendererV1040::kProofHeight);
  // Standard output may be buffered when it is not a terminal; flushing shows the progress before
  // the rendering starts.
  std::fflush(stdout);
  const auto proof = renderer->auditAndRenderShowcaseProof(png);
  std::set<std::string> loaded;
  // Printed before the result is checked, so a failed proof still shows which kits loaded. A kit
  // marked NOT GROUNDED is only reported and does not change the exit status.
  for (const auto& audit : proof.audits) {
    loaded.insert(audit.filename);
    std::printf("hero-showcase:   %-40s %6lld triangles  %8lld bytes  y %.3f .. %.3f  %s\n",
                audit.filename.c_str(), static_cast<long long>(audit.triangleCount),
                static_cast<long long>(audit.fileSizeBytes), static_cast<double>(audit.minY),
                static_cast<double>(audit.maxY), audit.groundedOK ? "grounded" : "NOT GROUNDED");
  }
  if (!proof.proofWritten) return fail(kName, proof.failure);
  std::printf("hero-showcase: wrote %s\n", png.string().c_str());

  std::string missing;
  // A picture can be written with kits absent, so the audited names are compared with the
  // catalogue. All the missing ones are gathered into a single message, and the command returns 1
  // although the PNG exists.
  for (const auto name : KezBlenderHeroKitCatalogV1040::canonicalFilenames) {
    if (!loaded.contains(std::string(name))) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  if (!missing.empty()) {
    return fail(kName, "the proof lacks kits that were not found or did not load: " + missing +
                           " (the locator searches " +
                           std::string(ArchiveSettings::heroKitDevelopmentFolder) +
                           " and the resources' HearthstockPack folder)");
  }
  return 0;
}

}  // namespace factory
