// Steps per second of the arena and cargo kernels.

#include <benchmark/benchmark.h>

#include <vector>

#include "simcore/SimCargoBody.h"
#include "simcore/SimMurkfallArenaKernel.h"

namespace {

void BM_ArenaStep(benchmark::State& state) {
  // Every 512 steps (8.5 s of play) the arena starts over, before the player reaches a wall
  // and the zombies catch up, so each step does the full work of a chase.
  const SimMurkfallArenaKernel start;
  SimMurkfallArenaKernel kernel = start;
  float yaw = 0.002f;
  for (auto _ : state) {
    kernel.step(1.0f / 60.0f, 1, 0.25f, yaw);
    yaw = -yaw;
    benchmark::DoNotOptimize(kernel.playerPos);
    if (kernel.tick == 512) kernel = start;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArenaStep);

void BM_CargoStep(benchmark::State& state) {
  const std::vector<SimVec3> hands(static_cast<std::size_t>(state.range(0)), SimVec3{0.2, 1.4, -0.3});
  SimCargoBody body("Crate", {0, 2.5, 0}, 320, 145000, 2.4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(body.step(1.0 / 60.0, 9.81, hands, 0));
    benchmark::DoNotOptimize(body.position);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CargoStep)->Arg(0)->Arg(2);

}  // namespace
