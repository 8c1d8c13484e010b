#include <cstdio>

#include <filesystem>
#include <memory>
#include <string>

#include "FactoryCommand.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/ship/VistrelSubmissionMediaForge.h"
#include "engine/vault/VistrelMeshVault.h"
#include "game/GloamholdWorld.h"
#include "platform/foundation/Json.h"
#include "platform/gpu/Gpu.h"

namespace factory {
namespace {

constexpr std::string_view kName = "submission-pack";

}  // namespace

int runSubmissionPack(std::span<const std::string> arguments) {
  if (arguments.size() != 1 || arguments[0].empty() || arguments[0][0] == '-') {
    for (const auto& command : factoryCommands()) {
      if (command.name == kName) return usage(command);
    }
    return 2;
  }
  const std::filesystem::path output = arguments[0];

  std::printf("submission-pack: opening the headless GPU device\n");
  auto device = platform::gpu::createHeadlessDevice();
  if (!device) return fail(kName, "no headless OpenGL 4.5 device (EGL) could be made");
  std::printf("submission-pack: %s\n", device->info().renderer.c_str());

  // The opening match of the game: the forge stages its promo scenes on this world of its own.
  auto world = std::make_shared<GloamholdWorld>(0, GloamholdWorld::kOpeningSeed);
  auto vault = std::make_shared<VistrelMeshVault>(device, GloamholdWorld::vaultSpec());
  if (vault->meshes().empty()) return fail(kName, "the mesh vault holds no mesh: nothing could be drawn");
  auto renderer = VistrelMetal4Renderer::make(device, world, vault);
  if (!renderer) return fail(kName, "the renderer could not be built");

  const auto progress = [](std::string_view line) {
    std::printf("submission-pack: %.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
  };
  const VistrelSubmissionPackReceipt receipt = VistrelSubmissionMediaForge::generateCompleteASCSubmissionPack(
      *world, VistrelSubmissionMediaForge::offscreenRendererOf(*renderer), output, progress);

  std::printf("submission-pack: screenshots %lld of 8, opaque %s, photoreal %s\n",
              static_cast<long long>(receipt.screenshotsCount), receipt.allOpaqueZeroAlpha ? "yes" : "no",
              receipt.allPhotorealPassed ? "yes" : "no");
  std::printf("submission-pack: trailer %lldx%lld, %.2f s, %.1f fps, %s, %lld bytes\n",
              static_cast<long long>(receipt.trailerWidth), static_cast<long long>(receipt.trailerHeight),
              receipt.trailerDurationSec, receipt.trailerFPS,
              receipt.trailerHasAudio ? "with sound" : "silent",
              static_cast<long long>(receipt.trailerSizeBytes));
  // The receipt itself, for scripts; the forge keeps it off the disk.
  if (const auto json = platform::json::encodeCompact(receipt.toJSON())) {
    std::printf("submission-pack: receipt %s\n", json->c_str());
  }
  std::printf("submission-pack: %s\n", receipt.passed ? "passed" : "FAILED the store's technical bar");
  return receipt.passed ? 0 : 1;
}

}  // namespace factory
