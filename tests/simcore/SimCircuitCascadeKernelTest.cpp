/*
 * Checks how a board of chips is turned into a throughput, a power draw and a die temperature. The
 * kernel visits the chips by row and then column, adds each chip's throughput to a running sum,
 * multiplies a running product by its bonus and any synergy with a neighbour, and records one step
 * per chip. A relic factor seeds the product, while the ambient temperature and the power decide
 * whether the final total is throttled. Further tests cover the table of chip kinds the kernel
 * draws on and the JSON form of the result.
 */
#include "simcore/SimCircuitCascadeKernel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using K = SimChipModuleKind;

// The arguments after the kind are row, column and tier. The five chips are listed out of board
// order on purpose of the sort: s5 in row 0 comes last here but has to be evaluated first.
std::vector<SimPlacedChip> selfCheckBoard() {
  return {
      SimPlacedChip("s1", K::l2CacheTile, 1, 1, 1),     SimPlacedChip("s2", K::amxTensorCore, 1, 2, 1),
      SimPlacedChip("s3", K::cryoHeatPipe, 2, 2, 1),    SimPlacedChip("s4", K::overclockBus, 2, 1, 1),
      SimPlacedChip("s5", K::quantumJunction, 0, 2, 1),
  };
}

// Each running total is the sum of throughputs so far times the product of multipliers so far,
// rounded. After s5 it is 920 * 8.75 = 8050; after s1 it is (920 + 240) * 8.75 * 1.6 = 16240, not
// (8050 + 240) * 1.6. The product itself is not rounded between steps, or the later totals would
// drift.
TEST(SimCircuitCascadeKernel, SelfCheckBoardCascades) {
  const std::vector<SimPlacedChip> board = selfCheckBoard();
  const SimCascadeEvaluation e = SimCircuitCascadeKernel::evaluateBoard(board, 32, 1);

  struct Expected {
    std::string id;
    std::optional<std::string> synergy;
    double appliedMult;
    double runningTotal;
  };
  const Expected expected[] = {
      {"s5", "ENTANGLED TENSOR CASCADE (×2.50)", 3.5 * 2.5, 8050},
      {"s1", std::nullopt, 1.6, 16240},
      {"s2", "ZERO-STALL L2 FEED (×1.85)", 2.4 * 1.85, 112510},
      {"s4", "SUB-ZERO OVERCLOCK (×2.10)", 2.8 * 2.1, 727347},
      {"s3", std::nullopt, 1.15, 853262},
  };
  // A fatal check, because the loop below indexes five steps.
  ASSERT_EQ(e.steps.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const SimCascadeChainStep& step = e.steps[i];
    EXPECT_EQ(step.chipID, expected[i].id) << i;
    EXPECT_EQ(step.synergyName, expected[i].synergy) << i;
    EXPECT_EQ(step.appliedMult, expected[i].appliedMult) << i;
    EXPECT_EQ(step.runningTotalGFLOPS, expected[i].runningTotal) << i;
  }
  EXPECT_EQ(e.steps[0].label, "Quantum Junction");
  EXPECT_EQ(e.steps[0].row, 0);
  EXPECT_EQ(e.steps[0].col, 2);
  EXPECT_EQ(e.steps[0].addedFlops, 920.0);

  // Without throttling the total equals the last step's running total.
  EXPECT_EQ(e.totalGFLOPS, 853262.0);
  EXPECT_NEAR(e.totalMultiplier, 420.32592, 1e-9);
  // The power is 5.5 + 14 - 16 + 18 + 22 = 43.5, the cryo pipe counting negative. The die then
  // sits at 32 + 43.5 * 1.12 = 80.72.
  EXPECT_EQ(e.netWatts, 43.5);
  EXPECT_NEAR(e.dieTempC, 80.72, 1e-12);
  EXPECT_FALSE(e.thermalThrottled);
  EXPECT_EQ(e.synergyCount, 3);
  EXPECT_EQ(board, selfCheckBoard()) << "the input is not changed";
}

// The power never drops below 4, so even an empty board warms the die from 20 to 24.48. The relic
// factor is raised to at least 1, and NaN also becomes 1.
TEST(SimCircuitCascadeKernel, EmptyBoardDrawsTheMinimumPower) {
  struct Case {
    double relic;
    double multiplier;
  };
  const Case cases[] = {{1, 1}, {3.5, 3.5}, {0.2, 1}, {std::numeric_limits<double>::quiet_NaN(), 1}};
  for (const Case& c : cases) {
    const SimCascadeEvaluation e = SimCircuitCascadeKernel::evaluateBoard({}, 20, c.relic);
    EXPECT_EQ(e.totalGFLOPS, 0.0);
    EXPECT_EQ(e.totalMultiplier, c.multiplier) << "relic " << c.relic;
    EXPECT_EQ(e.netWatts, 4.0);
    EXPECT_EQ(e.dieTempC, 20 + 4 * 1.12);
    EXPECT_TRUE(e.steps.empty());
  }
}

// One overclock bus draws 18, which puts the die at 80 + 18 * 1.12 = 100.16. The step keeps its
// full 180 * 2.8 = 504, while the total falls to 277, about 55 percent of it.
TEST(SimCircuitCascadeKernel, HotDieThrottlesTheTotalButNotTheSteps) {
  const SimPlacedChip chips[] = {SimPlacedChip("o", K::overclockBus, 0, 0, 1)};
  const SimCascadeEvaluation e = SimCircuitCascadeKernel::evaluateBoard(chips, 80, 1);
  EXPECT_NEAR(e.dieTempC, 100.16, 1e-12);
  EXPECT_TRUE(e.thermalThrottled);
  EXPECT_EQ(e.totalGFLOPS, 277.0);
  EXPECT_EQ(e.steps[0].runningTotalGFLOPS, 504.0);
}

// A chip's specific synergy wins over the general pairing of equal kinds, so an overclock bus
// touching both a cryo pipe and another bus gets the former. Pairing needs a neighbour of the same
// kind with a different id, and ids compare as text, so two Unicode forms of one letter count as
// the same id. Neighbours share an edge. In the far-apart case, INT64_MIN - INT64_MAX would wrap
// to 1 and look adjacent.
TEST(SimCircuitCascadeKernel, AtMostOneSynergyPerChipInRuleOrder) {
  struct Case {
    std::string name;
    std::vector<SimPlacedChip> board;
    std::string chip;  // the chip whose step is checked
    std::optional<std::string> synergy;
  };
  const Case cases[] = {
      {"bridge with two neighbours",
       {SimPlacedChip("p", K::photonicBridge, 0, 1, 1), SimPlacedChip("a", K::transistorArray, 0, 0, 1),
        SimPlacedChip("b", K::transistorArray, 0, 2, 1)},
       "p",
       "OPTICAL MESH BUS (×1.75)"},
      {"bridge paired with a bridge",
       {SimPlacedChip("p", K::photonicBridge, 0, 1, 1), SimPlacedChip("q", K::photonicBridge, 1, 1, 1)},
       "p",
       "PAIRED SILICON CLUSTER (×1.35)"},
      {"overclock next to cryo and overclock",
       {SimPlacedChip("o", K::overclockBus, 1, 1, 1), SimPlacedChip("c", K::cryoHeatPipe, 0, 1, 1),
        SimPlacedChip("p", K::overclockBus, 1, 2, 1)},
       "o",
       "SUB-ZERO OVERCLOCK (×2.10)"},
      {"overclock next to a rail",
       {SimPlacedChip("o", K::overclockBus, 1, 1, 1), SimPlacedChip("r", K::superconductor, 1, 0, 1)},
       "o",
       "SUB-ZERO OVERCLOCK (×2.10)"},
      {"junction next to a rail",
       {SimPlacedChip("j", K::quantumJunction, 1, 1, 1), SimPlacedChip("r", K::superconductor, 2, 1, 1)},
       "j",
       "ENTANGLED TENSOR CASCADE (×2.50)"},
      {"tensor core paired without a cache",
       {SimPlacedChip("a", K::amxTensorCore, 1, 1, 1), SimPlacedChip("b", K::amxTensorCore, 1, 2, 1)},
       "a",
       "PAIRED SILICON CLUSTER (×1.35)"},
      {"diagonal is no neighbour",
       {SimPlacedChip("a", K::transistorArray, 0, 0, 1), SimPlacedChip("b", K::transistorArray, 1, 1, 1)},
       "a",
       std::nullopt},
      {"same cell is no neighbour",
       {SimPlacedChip("a", K::transistorArray, 0, 0, 1), SimPlacedChip("b", K::transistorArray, 0, 0, 1)},
       "a",
       std::nullopt},
      {"adjacent arrays with different ids",
       {SimPlacedChip("a", K::transistorArray, 0, 0, 1), SimPlacedChip("b", K::transistorArray, 0, 1, 1)},
       "b",
       "PAIRED SILICON CLUSTER (×1.35)"},
      {"adjacent arrays sharing an id",
       {SimPlacedChip("a", K::transistorArray, 0, 0, 1), SimPlacedChip("a", K::transistorArray, 0, 1, 1)},
       "a",
       std::nullopt},
      {"ids that are the same text in different forms",
       {SimPlacedChip("\u00e9", K::transistorArray, 0, 0, 1),
        SimPlacedChip("e\u0301", K::transistorArray, 0, 1, 1)},
       "\u00e9",
       std::nullopt},
      {"rows far apart do not wrap around",
       {SimPlacedChip("a", K::transistorArray, INT64_MIN, 0, 1),
        SimPlacedChip("b", K::transistorArray, INT64_MAX, 0, 1)},
       "a",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const SimCascadeEvaluation e = SimCircuitCascadeKernel::evaluateBoard(c.board, 20, 1);
    // The count must cover the whole board, not only the chip under check, because a neighbour can
    // earn a synergy of its own.
    int synergies = 0;
    for (const auto& step : e.steps) {
      if (step.synergyName) ++synergies;
      if (step.chipID == c.chip) {
        EXPECT_EQ(step.synergyName, c.synergy) << c.name;
      }
    }
    EXPECT_EQ(e.synergyCount, synergies) << c.name;
  }
}

// Chips sharing a cell stay in input order, so the sort has to be stable. Column -3 is accepted
// and sorts before 5.
TEST(SimCircuitCascadeKernel, SameCellKeepsInputOrder) {
  const SimPlacedChip chips[] = {SimPlacedChip("late", K::transistorArray, 2, 0, 1),
                                 SimPlacedChip("first", K::l2CacheTile, 1, 5, 1),
                                 SimPlacedChip("second", K::cryoHeatPipe, 1, 5, 1),
                                 SimPlacedChip("early", K::transistorArray, 1, -3, 1)};
  const SimCascadeEvaluation e = SimCircuitCascadeKernel::evaluateBoard(chips, 20, 1);
  std::vector<std::string> order;
  for (const auto& step : e.steps) order.push_back(step.chipID);
  EXPECT_EQ(order, (std::vector<std::string>{"early", "first", "second", "late"}));
}

// A tier adds 0.65 per level above the first: tier 3 gives 1 + 2 * 0.65 = 2.3, hence 276
// throughput and 9.2 power. With the array's bonus of 1.25 and the relic of 2, the total is 276 *
// 2.5 = 690.
TEST(SimCircuitCascadeKernel, TiersScaleThroughputAndPowerButNotCooling) {
  const SimPlacedChip array[] = {SimPlacedChip("t", K::transistorArray, 0, 0, 3)};
  const SimCascadeEvaluation e = SimCircuitCascadeKernel::evaluateBoard(array, 20, 2);
  EXPECT_EQ(e.steps[0].addedFlops, (1 + 2 * 0.65) * 120);
  EXPECT_NEAR(e.steps[0].addedFlops, 276, 1e-9);
  EXPECT_NEAR(e.netWatts, 9.2, 1e-12);
  EXPECT_EQ(e.totalGFLOPS, 690.0);

  // Coolers add their fixed cooling whatever their tier; other chips scale with it.
  const SimPlacedChip cooled[] = {SimPlacedChip("q", K::quantumJunction, 0, 0, 2),
                                  SimPlacedChip("c", K::cryoHeatPipe, 5, 5, 4),
                                  SimPlacedChip("r", K::superconductor, 9, 9, 7)};
  const SimCascadeEvaluation c = SimCircuitCascadeKernel::evaluateBoard(cooled, 20, 1);
  // The junction draws 22 * 1.65 = 36.3 at tier 2 and the coolers take off 24, leaving 12.3. That
  // is above the minimum power, so the floor does not hide a scaling mistake.
  EXPECT_EQ(c.netWatts, 22 * 1.65 - 16 - 8);
}

TEST(SimPlacedChip, TierBelowOneIsRaised) {
  const std::int64_t tiers[][2] = {{0, 1}, {-4, 1}, {INT64_MIN, 1}, {1, 1}, {5, 5}};
  for (const auto& t : tiers) EXPECT_EQ(SimPlacedChip("x", K::l2CacheTile, 0, 0, t[0]).tier, t[1]) << t[0];
}

// Pins the constants of the chip table and the order of the list of kinds. A change to a number
// here also shifts the totals expected by the board tests.
TEST(SimChipModuleKind, DisplayNamesAndValues) {
  struct Case {
    K kind;
    std::string name;
    double flops, mult, watts;
    std::int64_t cost;
  };
  const Case cases[] = {
      {K::transistorArray, "Transistor Array", 120, 1.25, 4, 3},
      {K::l2CacheTile, "L2 Cache Tile", 240, 1.6, 5.5, 5},
      {K::amxTensorCore, "AMX Tensor Core", 650, 2.4, 14, 8},
      {K::cryoHeatPipe, "Cryo Heat-Pipe", 40, 1.15, -16, 6},
      {K::overclockBus, "Overclock Bus", 180, 2.8, 18, 7},
      {K::photonicBridge, "Photonic Bridge", 310, 2.1, 7, 9},
      {K::quantumJunction, "Quantum Junction", 920, 3.5, 22, 14},
      {K::superconductor, "Superconductor Rail", 410, 2.25, -8, 11},
  };
  ASSERT_EQ(kAllSimChipModuleKinds.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(kAllSimChipModuleKinds[i], c.kind) << "declaration order";
    EXPECT_EQ(displayName(c.kind), c.name);
    EXPECT_EQ(simChipModuleKindFromDisplayName(c.name), c.kind);
    EXPECT_EQ(baseFlops(c.kind), c.flops) << c.name;
    EXPECT_EQ(multBonus(c.kind), c.mult) << c.name;
    EXPECT_EQ(wattsDraw(c.kind), c.watts) << c.name;
    EXPECT_EQ(shopCostUSD(c.kind), c.cost) << c.name;
  }
  // The lookup needs the exact display name: a different case, a trailing space, an empty string
  // or only the first word finds nothing.
  for (const char* other : {"quantum junction", "Quantum Junction ", "", "Superconductor"}) {
    EXPECT_EQ(simChipModuleKindFromDisplayName(other), std::nullopt) << other;
  }
}

TEST(SimCascadeEvaluation, JsonRoundTripsAndLeavesOutAbsentSynergies) {
  const SimCascadeEvaluation e = SimCircuitCascadeKernel::evaluateBoard(selfCheckBoard(), 32, 1);
  const std::string json = encodeSimJson(e);
  EXPECT_EQ(decodeSimJson<SimCascadeEvaluation>(json), e);
  // Keys are written in byte order, so a synergy name would follow runningTotalGFLOPS. The closing
  // brace right after 16240 therefore proves that the key is left out.
  EXPECT_NE(json.find(R"({"addedFlops":240,"appliedMult":1.6,"chipID":"s1","col":1,"label":"L2 Cache Tile",)"
                      R"("row":1,"runningTotalGFLOPS":16240})"),
            std::string::npos)
      << json;
  // The custom delimiter is needed because the synergy name ends in a parenthesis followed by a
  // quote, which would end a plain raw string early.
  EXPECT_NE(json.find(R"j("synergyName":"ZERO-STALL L2 FEED (×1.85)")j"), std::string::npos) << json;

  // A null synergy name decodes as absent.
  const SimCascadeChainStep step = decodeSimJson<SimCascadeChainStep>(
      R"({"chipID":"a","row":0,"col":0,"label":"x","addedFlops":1,"appliedMult":1,"runningTotalGFLOPS":1,)"
      R"("synergyName":null})");
  EXPECT_EQ(step.synergyName, std::nullopt);
}

}  // namespace
