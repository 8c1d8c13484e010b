// Start-up cost of the game's mesh vault: its thirteen stems loaded from the vault archive (extract,
// check, inflate, decode, upload), the whole vault construction from that archive (which also
// synthesises the texture bank), and, for comparison, just reading the archive's bytes from disk.
//
// Run on the headless GPU device (llvmpipe where there is no GPU), from the build's generated vault.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "assetio/archive/KezVHPakBinaryArchiveStreamerV1085.h"
#include "engine/vault/VistrelMeshVault.h"
#include "platform/foundation/Files.h"

namespace {

const std::vector<std::string> kGameStems = {
    "Dungeon_FlagstoneTile_V1", "Dungeon_StonePillar_V1",  "Dungeon_BrassArchDoor_V1",
    "Prop_TorchSconce_V1",      "Prop_GildedChest_V1",     "Prop_ArcaneRuneShrine_V1",
    "Hero_SunbladePaladin_V1",  "Hero_StarfireMage_V1",    "Hero_EmeraldRanger_V1",
    "Foe_BoneSentinel_V1",      "Foe_ObsidianGargoyle_V1", "Boss_CinderWyrm_V1",
    "Die_CarvedCombat_V1"};

// A vault folder holding only the archive packed from the generated meshes, so constructions load
// from it without rewriting it.
struct Fixture {
  Fixture() {
    device = platform::gpu::createHeadlessDevice();
    queue = device ? device->makeCommandQueue() : nullptr;
    root = std::filesystem::temp_directory_path() / ("gloam-vault-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "resources" / "GloamholdVault");
    archive = root / "resources" / "GloamholdVault" / "gloamhold_dungeon_vault.vhpak";
    std::vector<std::filesystem::path> files;
    for (const auto& stem : kGameStems) {
      files.push_back(std::filesystem::path(GLOAM_BUILD_RESOURCES_DIR) / "GloamholdVault" /
                      (stem + ".vhmesh"));
    }
    auto receipt = KezVHPakBinaryArchiveStreamerV1085::packFilesToVHPak(files, archive, nullptr);
    ready = device && queue && receipt && receipt.value().entryCount == 13;
    if (ready) {
      archiveBytes = receipt.value().totalCompressedBytes;
      rawBytes = receipt.value().totalRawBytes;
    }
    folders.resourcesRoot = root / "resources";
    folders.workingFolder = root / "work";
    folders.absoluteAssetPackFolder = root / "pack";
    spec = {"GloamholdVault", "gloamhold_dungeon_vault.vhpak", (root / "fallback").string(),
            kGameStems,       {"Die_CarvedCombat_V1"},         false};
  }
  ~Fixture() {
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }

  std::shared_ptr<platform::gpu::Device> device;
  std::shared_ptr<platform::gpu::CommandQueue> queue;
  std::filesystem::path root;
  std::filesystem::path archive;
  VistrelVaultFolders folders;
  VistrelVaultSpec spec;
  std::int64_t archiveBytes = 0;
  std::int64_t rawBytes = 0;
  bool ready = false;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

bool skipUnlessReady(benchmark::State& state) {
  if (!fixture().ready) {
    state.SkipWithError("no GPU device, or the generated vault is missing (build gloamhold_vault_assets)");
    return true;
  }
  return false;
}

// The vault's per-stem work: extract from the archive, check, decode and upload to private buffers.
void BM_VaultThirteenStemsFromArchive(benchmark::State& state) {
  if (skipUnlessReady(state)) return;
  auto& f = fixture();
  for (auto _ : state) {
    int loaded = 0;
    for (const auto& stem : kGameStems) {
      auto bytes = KezVHPakBinaryArchiveStreamerV1085::extractEntryData(stem + ".vhmesh", f.archive);
      if (bytes && VistrelMeshVault::decodeVHMS(*bytes, stem, *f.device, f.queue.get(), true,
                                                stem != "Die_CarvedCombat_V1")) {
        ++loaded;
      }
    }
    if (loaded != 13) {
      state.SkipWithError("a stem did not load");
      return;
    }
  }
  state.counters["archiveBytes"] = static_cast<double>(f.archiveBytes);
  state.counters["rawBytes"] = static_cast<double>(f.rawBytes);
}
BENCHMARK(BM_VaultThirteenStemsFromArchive)->Unit(benchmark::kMillisecond);

// The whole construction as the game does it at start-up, texture bank included.
void BM_VaultConstructionFromArchive(benchmark::State& state) {
  if (skipUnlessReady(state)) return;
  auto& f = fixture();
  for (auto _ : state) {
    VistrelMeshVault vault(f.device, f.spec, f.folders);
    if (vault.vhpakExtractedCount() != 13) {
      state.SkipWithError("the vault did not load every stem from the archive");
      return;
    }
    benchmark::DoNotOptimize(vault.pbrBank());
  }
}
BENCHMARK(BM_VaultConstructionFromArchive)->Unit(benchmark::kMillisecond);

// Just the archive's bytes from disk, once.
void BM_ReadArchiveBytes(benchmark::State& state) {
  if (skipUnlessReady(state)) return;
  auto& f = fixture();
  for (auto _ : state) {
    auto bytes = platform::readFile(f.archive, 1ull << 30);
    if (!bytes) {
      state.SkipWithError("the archive cannot be read");
      return;
    }
    benchmark::DoNotOptimize(bytes.value().data());
  }
  state.SetBytesProcessed(state.iterations() * f.archiveBytes);
}
BENCHMARK(BM_ReadArchiveBytes)->Unit(benchmark::kMillisecond);

}  // namespace
