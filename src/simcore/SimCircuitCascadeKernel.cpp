/*
 * Scores a chip board by walking it in row-then-column order and compounding the effect of each
 * chip. evaluateBoard adds a chip's tier-scaled throughput to a running sum, picks at most one
 * synergy from its neighbours and multiplies a running multiplier; heat and throttling are settled
 * once, after the last chip, from the summed watts. The per-kind numbers come from one table
 * indexed by the enum, whose display names also serve as the kinds' JSON text. Equality and JSON
 * coding for the chip and result types complete the code.
 */
#include "simcore/SimCircuitCascadeKernel.h"

#include <algorithm>
#include <cmath>

#include "simcore/SimText.h"

namespace {

struct KindInfo {
  std::string_view name;
  double baseFlops;
  double multBonus;
  double wattsDraw;
  std::int64_t shopCostUSD;
};

// Rows must stand in enum order, since info indexes by the enum's value; a row out of place would
// give kinds each other's numbers. Renaming a row also makes data saved under the former name
// undecodable.
constexpr std::array<KindInfo, 8> kKindInfo = {{
    {"Transistor Array", 120, 1.25, 4, 3},
    {"L2 Cache Tile", 240, 1.6, 5.5, 5},
    {"AMX Tensor Core", 650, 2.4, 14, 8},
    {"Cryo Heat-Pipe", 40, 1.15, -16, 6},
    {"Overclock Bus", 180, 2.8, 18, 7},
    {"Photonic Bridge", 310, 2.1, 7, 9},
    {"Quantum Junction", 920, 3.5, 22, 14},
    {"Superconductor Rail", 410, 2.25, -8, 11},
}};

// The index is not checked, so kind must be one of the eight enumerators.
const KindInfo& info(SimChipModuleKind kind) { return kKindInfo[static_cast<std::size_t>(kind)]; }

// Each tier above 1 adds 65% of the base figure: tier 3 gives a factor of 1 + 2 * 0.65 = 2.3.
constexpr double kTierStep = 0.65;
constexpr double kMinNetWatts = 4;
constexpr double kDieHeatPerWatt = 1.12;
constexpr double kThrottleTempC = 95;
constexpr double kThrottleFactor = 0.55;

// The display text repeats the factor, so the two must be changed together.
struct Synergy {
  double factor;
  std::string_view name;
};

constexpr Synergy kZeroStall{1.85, "ZERO-STALL L2 FEED (×1.85)"};
constexpr Synergy kSubZero{2.1, "SUB-ZERO OVERCLOCK (×2.10)"};
constexpr Synergy kEntangled{2.5, "ENTANGLED TENSOR CASCADE (×2.50)"};
constexpr Synergy kOpticalMesh{1.75, "OPTICAL MESH BUS (×1.75)"};
constexpr Synergy kPairedSilicon{1.35, "PAIRED SILICON CLUSTER (×1.35)"};

// Tiers far outside any board would overflow tier - 1; the wide type keeps the arithmetic exact.
double tierFactor(std::int64_t tier) {
  return 1 + static_cast<double>(static_cast<__int128>(tier) - 1) * kTierStep;
}

bool isAdjacent(const SimPlacedChip& a, const SimPlacedChip& b) {
  // The 128-bit differences cannot overflow, even for cells at opposite ends of the 64-bit range.
  const __int128 dRow = static_cast<__int128>(a.row) - b.row;
  const __int128 dCol = static_cast<__int128>(a.col) - b.col;
  // A distance of exactly 1 means a shared edge. Diagonal cells (2) and chips on the same cell (0)
  // are not adjacent.
  return (dRow < 0 ? -dRow : dRow) + (dCol < 0 ? -dCol : dCol) == 1;
}

// To ask for a single kind, callers pass it twice.
bool anyOf(const std::vector<const SimPlacedChip*>& neighbours, SimChipModuleKind a, SimChipModuleKind b) {
  return std::any_of(neighbours.begin(), neighbours.end(),
                     [&](const SimPlacedChip* n) { return n->kind == a || n->kind == b; });
}

// The kind's own rule, when it has one and it fires.
std::optional<Synergy> ownSynergy(SimChipModuleKind kind,
                                  const std::vector<const SimPlacedChip*>& neighbours) {
  using K = SimChipModuleKind;
  // An empty result lets evaluateBoard fall back to the same-kind pairing, so a kind's own rule
  // takes precedence over it.
  switch (kind) {
    case K::amxTensorCore:
      if (anyOf(neighbours, K::l2CacheTile, K::l2CacheTile)) return kZeroStall;
      break;
    case K::overclockBus:
      if (anyOf(neighbours, K::cryoHeatPipe, K::superconductor)) return kSubZero;
      break;
    case K::quantumJunction:
      if (anyOf(neighbours, K::superconductor, K::amxTensorCore)) return kEntangled;
      break;
    case K::photonicBridge:
      // Only the number of neighbours counts here, not their kinds.
      if (neighbours.size() >= 2) return kOpticalMesh;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Cooling does not grow with tier: a tier 3 heat-pipe still gives -16 W, while a tier 3 tensor
// core draws 14 * 2.3 = 32.2 W.
bool coolsUnscaled(SimChipModuleKind kind) {
  return kind == SimChipModuleKind::cryoHeatPipe || kind == SimChipModuleKind::superconductor;
}

}  // namespace

std::string_view displayName(SimChipModuleKind kind) { return info(kind).name; }

std::optional<SimChipModuleKind> simChipModuleKindFromDisplayName(std::string_view name) {
  // Searches the list of all kinds, so a new kind must be added there as well or its name will not
  // decode.
  for (SimChipModuleKind kind : kAllSimChipModuleKinds) {
    if (simTextEqual(displayName(kind), name)) return kind;
  }
  return std::nullopt;
}

double baseFlops(SimChipModuleKind kind) { return info(kind).baseFlops; }
double multBonus(SimChipModuleKind kind) { return info(kind).multBonus; }
double wattsDraw(SimChipModuleKind kind) { return info(kind).wattsDraw; }
std::int64_t shopCostUSD(SimChipModuleKind kind) { return info(kind).shopCostUSD; }

SimPlacedChip::SimPlacedChip(std::string id, SimChipModuleKind kind, std::int64_t row, std::int64_t col,
                             std::int64_t tier)
    : id(std::move(id)), kind(kind), row(row), col(col), tier(tier < 1 ? 1 : tier) {}

bool operator==(const SimPlacedChip& a, const SimPlacedChip& b) {
  return simTextEqual(a.id, b.id) && a.kind == b.kind && a.row == b.row && a.col == b.col && a.tier == b.tier;
}

bool operator==(const SimCascadeChainStep& a, const SimCascadeChainStep& b) {
  // Two absent names are equal. The presence test comes first, so the names are dereferenced only
  // when both exist.
  const bool namesEqual = a.synergyName.has_value() == b.synergyName.has_value() &&
                          (!a.synergyName || simTextEqual(*a.synergyName, *b.synergyName));
  return simTextEqual(a.chipID, b.chipID) && a.row == b.row && a.col == b.col &&
         simTextEqual(a.label, b.label) && a.addedFlops == b.addedFlops && a.appliedMult == b.appliedMult &&
         a.runningTotalGFLOPS == b.runningTotalGFLOPS && namesEqual;
}

bool operator==(const SimCascadeEvaluation& a, const SimCascadeEvaluation& b) {
  return a.totalGFLOPS == b.totalGFLOPS && a.totalMultiplier == b.totalMultiplier &&
         a.netWatts == b.netWatts && a.dieTempC == b.dieTempC && a.thermalThrottled == b.thermalThrottled &&
         a.synergyCount == b.synergyCount && a.steps == b.steps;
}

namespace SimCircuitCascadeKernel {

// Example at tier 1, relic 1 and ambient 25: a tensor core at (0,0) beside a cache tile at (0,1).
// The core adds 650 with factor 2.4 * 1.85 = 4.44, for a running total of 2886. The tile adds 240
// with factor 1.6, so the total is round(890 * 7.104) = 6323. The 19.5 W drawn put the die at
// 46.84, which is not throttled.
SimCascadeEvaluation evaluateBoard(std::span<const SimPlacedChip> chips, double ambientTempC,
                                   double relicMultiplier) {
  // Sorting pointers leaves the caller's chips in place. The result copies what it needs, so no
  // pointer outlives the call.
  std::vector<const SimPlacedChip*> board;
  board.reserve(chips.size());
  for (const SimPlacedChip& chip : chips) board.push_back(&chip);
  // The order decides the running totals and the sequence of steps, not which synergies fire.
  // Stability keeps chips on the same cell in input order.
  std::stable_sort(board.begin(), board.end(), [](const SimPlacedChip* a, const SimPlacedChip* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
  });

  SimCascadeEvaluation result;
  result.steps.reserve(board.size());
  double multiplier = relicMultiplier >= 1 ? relicMultiplier : 1;  // NaN gives 1
  double flopSum = 0;
  double wattSum = 0;
  std::vector<const SimPlacedChip*> neighbours;

  for (const SimPlacedChip* chip : board) {
    const double tf = tierFactor(chip->tier);
    const double added = tf * baseFlops(chip->kind);

    // A chip sharing this chip's id is never its neighbour, even on an adjacent cell.
    neighbours.clear();
    // The scan covers the whole board, so a chip can gain from one evaluated after it. The work
    // grows with the square of the chip count.
    for (const SimPlacedChip* other : board) {
      if (isAdjacent(*chip, *other) && !simTextEqual(other->id, chip->id)) neighbours.push_back(other);
    }

    // Tier scales throughput and most power figures, but not this factor.
    double factor = multBonus(chip->kind);
    std::optional<Synergy> synergy = ownSynergy(chip->kind, neighbours);
    // Pairing is only the fallback: a tensor core touching both a cache tile and another tensor
    // core gets 1.85, not 1.35 on top.
    if (!synergy && anyOf(neighbours, chip->kind, chip->kind)) synergy = kPairedSilicon;
    if (synergy) {
      factor = factor * synergy->factor;
      ++result.synergyCount;
    }

    flopSum = flopSum + added;
    multiplier = multiplier * factor;
    wattSum = wattSum + (coolsUnscaled(chip->kind) ? wattsDraw(chip->kind) : wattsDraw(chip->kind) * tf);

    SimCascadeChainStep step;
    step.chipID = chip->id;
    step.row = chip->row;
    step.col = chip->col;
    step.label = std::string(displayName(chip->kind));
    step.addedFlops = added;
    step.appliedMult = factor;
    // The whole sum so far is multiplied by the whole multiplier so far, so a later chip also
    // raises the worth of earlier ones. Both must already include this chip.
    step.runningTotalGFLOPS = std::round(flopSum * multiplier);
    if (synergy) step.synergyName = std::string(synergy->name);
    result.steps.push_back(std::move(step));
  }

  // However strong the cooling, the die stays 4 * 1.12 = 4.48 degrees above ambient. An empty
  // board also lands here, with a total of 0 and the starting multiplier unchanged.
  result.netWatts = kMinNetWatts >= wattSum ? kMinNetWatts : wattSum;
  result.dieTempC = ambientTempC + result.netWatts * kDieHeatPerWatt;
  // The limit itself does not throttle. At an ambient of 25 it corresponds to about 62.5 W.
  result.thermalThrottled = result.dieTempC > kThrottleTempC;
  // Throttling touches only this total, so the last step's running total can be higher: 1000 there
  // becomes 550 here.
  result.totalGFLOPS = std::round((flopSum * multiplier) * (result.thermalThrottled ? kThrottleFactor : 1));
  result.totalMultiplier = multiplier;
  return result;
}

}  // namespace SimCircuitCascadeKernel

SimJsonValue SimJsonCoding<SimChipModuleKind>::encode(SimChipModuleKind kind) {
  return SimJsonValue::string(std::string(displayName(kind)));
}

SimChipModuleKind SimJsonCoding<SimChipModuleKind>::decode(const SimJsonValue& value,
                                                           const std::string& path) {
  const std::string name = SimJsonCoding<std::string>::decode(value, path);
  const std::optional<SimChipModuleKind> kind = simChipModuleKindFromDisplayName(name);
  // An unknown name is an error that carries the JSON path, not a silent default kind.
  if (!kind) {
    throw SimJsonError(SimJsonErrorKind::dataCorrupted, path,
                       "Cannot initialize SimChipModuleKind from invalid String value " + name + ".");
  }
  return *kind;
}

SimJsonValue SimJsonCoding<SimPlacedChip>::encode(const SimPlacedChip& chip) {
  return SimJsonObjectBuilder()
      .add("id", chip.id)
      .add("kind", chip.kind)
      .add("row", chip.row)
      .add("col", chip.col)
      .add("tier", chip.tier)
      .build();
}

SimPlacedChip SimJsonCoding<SimPlacedChip>::decode(const SimJsonValue& value, const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  // The tier passed here is a placeholder, because the constructor would raise a stored tier below
  // 1. A decoded tier of 0 therefore reaches evaluateBoard and gives a factor of 0.35.
  SimPlacedChip chip(reader.read<std::string>("id"), reader.read<SimChipModuleKind>("kind"),
                     reader.read<std::int64_t>("row"), reader.read<std::int64_t>("col"), 1);
  chip.tier = reader.read<std::int64_t>("tier");  // as written, even below 1
  return chip;
}

SimJsonValue SimJsonCoding<SimCascadeChainStep>::encode(const SimCascadeChainStep& step) {
  return SimJsonObjectBuilder()
      .add("chipID", step.chipID)
      .add("row", step.row)
      .add("col", step.col)
      .add("label", step.label)
      .add("addedFlops", step.addedFlops)
      .add("appliedMult", step.appliedMult)
      .add("runningTotalGFLOPS", step.runningTotalGFLOPS)
      .addOptional("synergyName", step.synergyName)
      .build();
}

SimCascadeChainStep SimJsonCoding<SimCascadeChainStep>::decode(const SimJsonValue& value,
                                                               const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  SimCascadeChainStep step;
  step.chipID = reader.read<std::string>("chipID");
  step.row = reader.read<std::int64_t>("row");
  step.col = reader.read<std::int64_t>("col");
  step.label = reader.read<std::string>("label");
  step.addedFlops = reader.read<double>("addedFlops");
  step.appliedMult = reader.read<double>("appliedMult");
  step.runningTotalGFLOPS = reader.read<double>("runningTotalGFLOPS");
  // Read as optional because a chip that fired no synergy has no name.
  step.synergyName = reader.readOptional<std::string>("synergyName");
  return step;
}

SimJsonValue SimJsonCoding<SimCascadeEvaluation>::encode(const SimCascadeEvaluation& evaluation) {
  return SimJsonObjectBuilder()
      .add("totalGFLOPS", evaluation.totalGFLOPS)
      .add("totalMultiplier", evaluation.totalMultiplier)
      .add("netWatts", evaluation.netWatts)
      .add("dieTempC", evaluation.dieTempC)
      .add("thermalThrottled", evaluation.thermalThrottled)
      .add("synergyCount", evaluation.synergyCount)
      .add("steps", evaluation.steps)
      .build();
}

SimCascadeEvaluation SimJsonCoding<SimCascadeEvaluation>::decode(const SimJsonValue& value,
                                                                 const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  // The stored totals are taken as written and are not recomputed from the steps.
  SimCascadeEvaluation evaluation;
  evaluation.totalGFLOPS = reader.read<double>("totalGFLOPS");
  evaluation.totalMultiplier = reader.read<double>("totalMultiplier");
  evaluation.netWatts = reader.read<double>("netWatts");
  evaluation.dieTempC = reader.read<double>("dieTempC");
  evaluation.thermalThrottled = reader.read<bool>("thermalThrottled");
  evaluation.synergyCount = reader.read<std::int64_t>("synergyCount");
  evaluation.steps = reader.read<std::vector<SimCascadeChainStep>>("steps");
  return evaluation;
}
