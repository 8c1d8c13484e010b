#pragma once

// The game's opening match with its generated vault and a renderer on the headless GPU device,
// shared by the benchmarks that draw the real game. The vault reads a copy of the generated
// meshes in a temporary folder, so the archive it writes stays out of the build's resources.
// `renderer` is null when there is no GPU device or no generated vault.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/vault/VistrelMeshVault.h"
#include "game/GloamholdWorld.h"

namespace benchsupport {

struct GameScene {
  explicit GameScene(const std::string& name) {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / ("gloam-" + name + "-bench-" + std::to_string(::getpid()));
    const auto generated = fs::path(GLOAM_BUILD_RESOURCES_DIR) / "GloamholdVault";
    device = platform::gpu::createHeadlessDevice();
    if (!device || !fs::is_directory(generated)) return;
    fs::create_directories(root / "resources");
    fs::copy(generated, root / "resources" / "GloamholdVault", fs::copy_options::recursive);
    VistrelVaultFolders folders;
    folders.resourcesRoot = root / "resources";
    folders.workingFolder = root / "work";
    folders.absoluteAssetPackFolder = root / "pack";
    VistrelVaultSpec spec = GloamholdWorld::vaultSpec();
    spec.fallbackAbsoluteVaultPath = (root / "fallback").string();
    vault = std::make_shared<VistrelMeshVault>(device, spec, folders);
    world = std::make_shared<GloamholdWorld>(0, GloamholdWorld::kOpeningSeed);
    renderer = VistrelMetal4Renderer::make(device, world, vault);
  }
  ~GameScene() {
    renderer.reset();
    vault.reset();
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }
  GameScene(const GameScene&) = delete;
  GameScene& operator=(const GameScene&) = delete;

  std::filesystem::path root;
  std::shared_ptr<platform::gpu::Device> device;
  std::shared_ptr<VistrelMeshVault> vault;
  std::shared_ptr<GloamholdWorld> world;
  std::shared_ptr<VistrelMetal4Renderer> renderer;
};

}  // namespace benchsupport
