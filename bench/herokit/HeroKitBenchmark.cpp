// Loading the six hero kits (find, read, check, upload) and the whole showcase proof (load, render
// 1600x900, read back, write the PNG), on the headless GPU device (llvmpipe where there is no GPU),
// from the kits the build generates.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/herokit/KezMetal4HeroShowcaseRendererV1040.h"

namespace {

AssetSearchFolders generatedKits() {
  AssetSearchFolders folders;
  folders.heroKitDevelopmentFolder = std::string(GLOAM_BUILD_RESOURCES_DIR) + "/HearthstockPack/";
  return folders;
}

void BM_LoadAllSixHeroKits(benchmark::State& state) {
  const auto device = platform::gpu::createHeadlessDevice();
  if (!device) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  const auto folders = generatedKits();
  for (auto _ : state) {
    int loaded = 0;
    for (const auto name : KezBlenderHeroKitCatalogV1040::canonicalFilenames) {
      auto kit = KezBlenderHeroKitCatalogV1040::loadVHMSv2(name, *device, folders);
      loaded += kit ? 1 : 0;
      benchmark::DoNotOptimize(kit);
    }
    if (loaded != 6) {
      state.SkipWithError("the generated hero kits are missing");
      return;
    }
  }
}
BENCHMARK(BM_LoadAllSixHeroKits)->Unit(benchmark::kMillisecond);

void BM_ShowcaseProof(benchmark::State& state) {
  const auto renderer = KezMetal4HeroShowcaseRendererV1040::make(platform::gpu::createHeadlessDevice());
  if (!renderer) {
    state.SkipWithError("no showcase renderer");
    return;
  }
  const auto png = std::filesystem::temp_directory_path() / "gloam-bench-hero-showcase.png";
  const auto folders = generatedKits();
  for (auto _ : state) {
    const auto proof = renderer->auditAndRenderShowcaseProof(png, folders);
    if (!proof.proofWritten) {
      state.SkipWithError(proof.failure.c_str());
      return;
    }
  }
  std::filesystem::remove(png);
}
BENCHMARK(BM_ShowcaseProof)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
