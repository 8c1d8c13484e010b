// Cost of the dice tray: 10,000 physics steps of the game's two combat dice at 60 frames per
// second, re-thrown the way the game throws them whenever both have settled.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/VistrelDice.h"

namespace {

constexpr float3 kTrayCenter{-10.2f, 0.0f, 8.4f};
constexpr float2 kTrayHalf{2.4f, 2.4f};
constexpr float kFloorY = 0.05f;
constexpr int kSteps = 10000;

// Resets every die in place. Seven draws are taken per die in a fixed order, so the sequence of
// throws depends only on the generator's seed.
void throwDice(std::vector<VistrelDieBody>& dice, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (std::size_t i = 0; i < dice.size(); ++i) {
    VistrelDieBody& die = dice[i];
    std::array<float, 7> r{};
    for (float& value : r) value = unit(rng);
    die.isSettled = false;
    die.settleTimer = 0.0f;
    // The two dice start 0.85 either side of the tray centre's x of -10.2, the second 0.5 higher.
    die.position = {i == 0 ? -11.05f : -9.35f, 4.2f + 0.5f * static_cast<float>(i), 8.4f};
    die.velocity = {(r[0] - 0.5f) * 3.6f, -4.4f, (r[1] - 0.5f) * 3.6f};
    // Spin about x and z has a random sign and a magnitude from 7 to 21, so it is never near zero;
    // spin about y stays positive, 6 to 18.
    die.angularVelocity = {(r[3] < 0.5f ? -1.0f : 1.0f) * (r[2] * 14.0f + 7.0f), r[4] * 12.0f + 6.0f,
                           (r[6] < 0.5f ? -1.0f : 1.0f) * (r[5] * 14.0f + 7.0f)};
  }
}

void BM_TrayPhysicsTenThousandStepsTwoDice(benchmark::State& state) {
  std::int64_t settledThrows = 0;
  for (auto _ : state) {
    // Reseeding inside the loop makes every iteration replay the same throws.
    std::mt19937 rng(7);
    std::vector<VistrelDieBody> dice{VistrelDieBody({-11.0f, 0.52f, 8.2f}, false, {0.95f, 0.88f, 0.74f}),
                                     VistrelDieBody({-9.6f, 0.52f, 8.6f}, false, {0.95f, 0.34f, 0.24f})};
    std::int64_t bounces = 0;
    throwDice(dice, rng);
    for (int step = 0; step < kSteps; ++step) {
      // A true result ends a throw, so the next one begins within the same step budget.
      if (VistrelDieBody::stepTrayPhysics(dice, 1.0f / 60.0f, kTrayCenter, kTrayHalf, kFloorY, bounces)) {
        ++settledThrows;
        throwDice(dice, rng);
      }
    }
    benchmark::DoNotOptimize(dice.data());
    benchmark::DoNotOptimize(bounces);
  }
  // Averages over iterations; a throw still rolling at the last step is not counted.
  state.counters["throws"] =
      benchmark::Counter(static_cast<double>(settledThrows), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * kSteps);
}

BENCHMARK(BM_TrayPhysicsTenThousandStepsTwoDice)->Unit(benchmark::kMicrosecond);

}  // namespace
