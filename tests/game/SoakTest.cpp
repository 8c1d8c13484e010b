// Self-play from many seeds in every mode: every match must be decided, and every throw's dice
// must come to rest within the turn that threw them.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/GloamholdSelfPlay.h"

namespace {

constexpr std::int64_t kSeedsPerMode = 1000;
// A decided match takes a few dozen turns; this leaves a wide margin without letting a stalled
// match run on.
constexpr std::int64_t kTurnCap = 600;

class SoakTest : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(SoakTest, EveryMatchEndsAndEveryThrowSettles) {
  const std::int64_t mode = GetParam();
  std::int64_t longest = 0;
  std::int64_t heroWins = 0;
  for (std::int64_t s = 1; s <= kSeedsPerMode; ++s) {
    const std::uint64_t seed = static_cast<std::uint64_t>(s) * 0x9E3779B97F4A7C15ULL;
    GloamholdWorld world(mode, seed);
    const auto outcome = GloamholdSelfPlay::playMatch(world, kTurnCap);
    ASSERT_TRUE(outcome.decided) << "mode " << mode << " seed " << seed << " not decided after " << kTurnCap
                                 << " turns";
    ASSERT_EQ(outcome.unsettledTurns, 0) << "mode " << mode << " seed " << seed;
    longest = std::max(longest, outcome.turnsPlayed);
    heroWins += outcome.heroesWon.value_or(false) ? 1 : 0;
  }
  RecordProperty("longestMatchTurns", static_cast<int>(longest));
  RecordProperty("heroWins", static_cast<int>(heroWins));
  std::printf("mode %lld: longest match %lld turns, heroes won %lld of %lld\n", static_cast<long long>(mode),
              static_cast<long long>(longest), static_cast<long long>(heroWins),
              static_cast<long long>(kSeedsPerMode));
}

INSTANTIATE_TEST_SUITE_P(AllModes, SoakTest, ::testing::Values(0, 1, 2, 3));

}  // namespace
