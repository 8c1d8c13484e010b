// Whole matches played by the automatic turn, compared turn by turn with a checked-in record. A
// change in the rules shows up here as a diff of the record.
//
// To write the record afresh after an intended rules change, run the test with
// GLOAM_REGENERATE_GOLDEN=1 and review the diff before committing it.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/GloamholdSelfPlay.h"

namespace {

// Replays a fixed set of seeded matches and compares their state dumps line by line with the
// stored record. playRecord builds the lines, and the first test either writes them out as the new
// record or finds the first difference. The second test plays the same matches without the file
// and checks how they end. Both depend on a mode and seed always giving the same match, and both
// stop at this turn cap.
constexpr std::int64_t kTurnCap = 1000;

struct GoldenMatch {
  std::int64_t mode;
  std::uint64_t seed;
};

constexpr GoldenMatch kMatches[] = {{0, 0xE4BE20267711ULL}, {1, 2024}, {2, 77}, {3, 5}, {2, 0xDEADBEEFULL}};

// Each match adds a header such as "# mode 1 seed 2024", a "start" line with the untouched world,
// and then numbered dumps from the playMatch callback, counting from 1.
std::vector<std::string> playRecord() {
  std::vector<std::string> lines;
  for (const GoldenMatch& m : kMatches) {
    char header[96];
    std::snprintf(header, sizeof header, "# mode %" PRId64 " seed %" PRIu64, m.mode, m.seed);
    lines.emplace_back(header);
    GloamholdWorld world(m.mode, m.seed);
    lines.push_back("start " + GloamholdSelfPlay::compactStateDump(world));
    std::int64_t turn = 0;
    GloamholdSelfPlay::playMatch(world, kTurnCap, [&](const GloamholdWorld& w) {
      lines.push_back(std::to_string(++turn) + " " + GloamholdSelfPlay::compactStateDump(w));
    });
  }
  return lines;
}

std::filesystem::path recordPath() {
  return std::filesystem::path(GLOAM_SOURCE_DIR) / "tests/game/data/golden_matches.txt";
}

TEST(GoldenMatchTest, AutomaticMatchesFollowTheRecord) {
  const std::vector<std::string> actual = playRecord();
  const char* regenerate = std::getenv("GLOAM_REGENERATE_GOLDEN");
  // Only the exact value 1 rewrites the record; anything else runs the comparison. Skipping
  // afterwards keeps a rewriting run from being reported as a pass.
  if (regenerate != nullptr && std::string(regenerate) == "1") {
    std::ofstream out(recordPath());
    for (const std::string& line : actual) out << line << '\n';
    GTEST_SKIP() << "record written to " << recordPath();
  }

  std::ifstream in(recordPath());
  ASSERT_TRUE(in.good()) << "missing " << recordPath();
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);

  const auto actualPath = std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "golden_matches.actual.txt";
  std::size_t firstDiff = 0;
  while (firstDiff < expected.size() && firstDiff < actual.size() &&
         expected[firstDiff] == actual[firstDiff]) {
    ++firstDiff;
  }
  if (firstDiff != expected.size() || firstDiff != actual.size()) {
    std::ofstream out(actualPath);
    for (const std::string& line : actual) out << line << '\n';
    FAIL() << "record differs at line " << firstDiff + 1 << " (actual written to " << actualPath << ")\n"
           << "expected: " << (firstDiff < expected.size() ? expected[firstDiff] : "<end>") << "\n"
           << "actual:   " << (firstDiff < actual.size() ? actual[firstDiff] : "<end>");
  }
}

TEST(GoldenMatchTest, EveryRecordedMatchIsDecided) {
  for (const GoldenMatch& m : kMatches) {
    GloamholdWorld world(m.mode, m.seed);
    const auto outcome = GloamholdSelfPlay::playMatch(world, kTurnCap);
    EXPECT_TRUE(outcome.decided) << m.mode << " " << m.seed;
    EXPECT_EQ(outcome.unsettledTurns, 0);
  }
}

}  // namespace
