#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simcore/SimJson.h"

// A computing module that can be placed on the chip board. Its text form is its display name.
enum class SimChipModuleKind {
  transistorArray,
  l2CacheTile,
  amxTensorCore,
  cryoHeatPipe,
  overclockBus,
  photonicBridge,
  quantumJunction,
  superconductor,
};

inline constexpr std::array<SimChipModuleKind, 8> kAllSimChipModuleKinds = {
    SimChipModuleKind::transistorArray, SimChipModuleKind::l2CacheTile,    SimChipModuleKind::amxTensorCore,
    SimChipModuleKind::cryoHeatPipe,    SimChipModuleKind::overclockBus,   SimChipModuleKind::photonicBridge,
    SimChipModuleKind::quantumJunction, SimChipModuleKind::superconductor,
};

std::string_view displayName(SimChipModuleKind kind);
// Exact, case-sensitive match of a display name; any other text gives no kind.
std::optional<SimChipModuleKind> simChipModuleKindFromDisplayName(std::string_view name);
double baseFlops(SimChipModuleKind kind);  // GFLOPS at tier 1
double multBonus(SimChipModuleKind kind);  // factor on the running multiplier
double wattsDraw(SimChipModuleKind kind);  // watts at tier 1; negative values cool the board
std::int64_t shopCostUSD(SimChipModuleKind kind);

struct SimPlacedChip {
  std::string id;
  SimChipModuleKind kind;
  std::int64_t row;
  std::int64_t col;
  std::int64_t tier;  // 1 = base

  // A tier below 1 becomes 1.
  SimPlacedChip(std::string id, SimChipModuleKind kind, std::int64_t row, std::int64_t col,
                std::int64_t tier);

  friend bool operator==(const SimPlacedChip& a, const SimPlacedChip& b);
};

// One chip's line of an evaluation.
struct SimCascadeChainStep {
  std::string chipID;
  std::int64_t row = 0;
  std::int64_t col = 0;
  std::string label;  // the kind's display name
  double addedFlops = 0;
  double appliedMult = 0;
  double runningTotalGFLOPS = 0;  // whole number, before throttling
  std::optional<std::string> synergyName;

  friend bool operator==(const SimCascadeChainStep& a, const SimCascadeChainStep& b);
};

struct SimCascadeEvaluation {
  double totalGFLOPS = 0;  // whole number, after throttling
  double totalMultiplier = 0;
  double netWatts = 0;  // at least 4
  double dieTempC = 0;
  bool thermalThrottled = false;
  std::int64_t synergyCount = 0;
  std::vector<SimCascadeChainStep> steps;  // one per chip, in evaluation order

  friend bool operator==(const SimCascadeEvaluation& a, const SimCascadeEvaluation& b);
};

// Scores a board of placed chips: each adds throughput, multiplies a running multiplier, may
// fire one adjacency synergy and draws power; a hot die throttles the total.
namespace SimCircuitCascadeKernel {

// The chips are evaluated in a stable row-then-column order of a copy; the input is unchanged.
SimCascadeEvaluation evaluateBoard(std::span<const SimPlacedChip> chips, double ambientTempC,
                                   double relicMultiplier);

}  // namespace SimCircuitCascadeKernel

template <>
struct SimJsonCoding<SimChipModuleKind> {
  static SimJsonValue encode(SimChipModuleKind kind);
  static SimChipModuleKind decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<SimPlacedChip> {
  static SimJsonValue encode(const SimPlacedChip& chip);
  static SimPlacedChip decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<SimCascadeChainStep> {
  static SimJsonValue encode(const SimCascadeChainStep& step);
  static SimCascadeChainStep decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<SimCascadeEvaluation> {
  static SimJsonValue encode(const SimCascadeEvaluation& evaluation);
  static SimCascadeEvaluation decode(const SimJsonValue& value, const std::string& path);
};
