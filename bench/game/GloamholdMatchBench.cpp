// Whole AI-against-AI matches played headless, dice physics at 1/60 s steps: the rate at which
// the rules, the tray physics and the camera run without any engine around them.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "game/GloamholdSelfPlay.h"

namespace {

constexpr std::int64_t kTurnCap = 600;

// One match per iteration on one world, reset by the mode set-up as a new match would be.
void BM_CompleteMatch(benchmark::State& state) {
  const std::int64_t mode = state.range(0);
  GloamholdWorld world(mode, 1);
  std::uint64_t seed = 1;
  std::int64_t turns = 0;
  for (auto _ : state) {
    world.configureMode(mode, seed++ * 0x9E3779B97F4A7C15ULL);
    const auto outcome = GloamholdSelfPlay::playMatch(world, kTurnCap);
    turns += outcome.turnsPlayed;
    benchmark::DoNotOptimize(outcome);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["turnsPerMatch"] =
      benchmark::Counter(static_cast<double>(turns) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CompleteMatch)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// A fresh world per match, as a new process would build it (construction settles the camera).
void BM_CompleteMatchFreshWorld(benchmark::State& state) {
  std::uint64_t seed = 1;
  for (auto _ : state) {
    GloamholdWorld world(2, seed++ * 0x9E3779B97F4A7C15ULL);
    benchmark::DoNotOptimize(GloamholdSelfPlay::playMatch(world, kTurnCap));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompleteMatchFreshWorld)->Unit(benchmark::kMicrosecond);

}  // namespace
