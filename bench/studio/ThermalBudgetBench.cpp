// Per-frame and per-scene costs of the thermal budget tools: culling a crowd of 10,000 actors to the
// camera cone, and batching 10,000 static nodes into chunks.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "studio/thermal/KezCameraConeCrowdCullerV1300.h"
#include "studio/thermal/KezStaticChunkBatcherV1300.h"

namespace {

// The crowd is drawn once, before the timed loop and from a fixed seed, so each iteration culls
// the same positions. The timing covers evaluateCrowd and the release of its decisions.
void BM_CrowdCull10k(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(-40.0f, 40.0f);
  std::vector<float2> positions(10000);
  std::vector<bool> cloth(10000);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    positions[i] = {spread(random), spread(random)};
    // Marks every third actor, from index 0 to 9999, which makes 3,334 of the 10,000.
    cloth[i] = i % 3 == 0;
  }
  const auto profile =
      KezThermalBudgetControllerV1300::evaluateProfile(platform::ThermalState::nominal, false, 16.0);
  std::int64_t frame = 0;
  for (auto _ : state) {
    // The frame number rises by one per call, so successive iterations stand for successive
    // frames.
    auto decisions = KezCameraConeCrowdCullerV1300::evaluateCrowd(positions, cloth, {0, 0}, {0.3f, 1.0f},
                                                                  profile, frame++);
    benchmark::DoNotOptimize(decisions.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CrowdCull10k)->Unit(benchmark::kMicrosecond);

// Props as a level holds them: small trees of a few primitives each.
std::vector<std::shared_ptr<SceneNode>> staticProps(int count) {
  std::vector<std::shared_ptr<SceneNode>> nodes;
  // The three geometries are made once and shared by pointer among all the nodes, so props differ
  // in transform and not in mesh data.
  auto crate = SceneGeometry::box(1, 1, 1, 0.02f, 2);
  auto post = SceneGeometry::cylinder(0.1f, 2, 12);
  auto lamp = SceneGeometry::sphere(0.2f, 8);
  crate->materials.push_back(std::make_shared<SceneMaterial>());
  for (int i = 0; i < count; ++i) {
    auto root = SceneNode::make(i % 2 == 0 ? crate : post);
    // Lays the props on a grid 100 wide with unit spacing: node 4217 lands at x = 17, z = 42.
    root->transform.columns[3] = {static_cast<float>(i % 100), 0, static_cast<float>(i / 100), 1};
    // A multiple of four is even, so each lamp sits on a crate, two units above its origin. With
    // 10,000 props that adds 2,500 child nodes.
    if (i % 4 == 0) {
      auto top = SceneNode::make(lamp);
      top->transform.columns[3] = {0, 2, 0, 1};
      root->addChildNode(top);
    }
    nodes.push_back(root);
  }
  return nodes;
}

void BM_ChunkBatch10k(benchmark::State& state) {
  const auto nodes = staticProps(10000);
  for (auto _ : state) {
    auto batch = KezStaticChunkBatcherV1300::batchStaticNodes(nodes, 65535, 2, true);
    benchmark::DoNotOptimize(batch.chunks.data());
    state.counters["chunks"] = static_cast<double>(batch.receipt.batchedChunkCount);
  }
  // Items are root props; the lamp children are not counted.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ChunkBatch10k)->Unit(benchmark::kMicrosecond);

}  // namespace
