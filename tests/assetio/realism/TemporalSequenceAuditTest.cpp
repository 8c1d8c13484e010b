// The temporal sequence audit on small drawn frames: the blob rule on the 96 x 54 grid, the order
// and form of the violations, and distances that cannot be measured. The distance thresholds on
// the game's own frames are tested in the engine tests, which can render them.

#include <gtest/gtest.h>

#include "assetio/image/ImageTestSupport.h"
#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"
#include "platform/foundation/Json.h"

namespace {

namespace auditor = KezVisualPhotorealismAuditorV1310;
using Texts = std::vector<std::string>;

struct Cell {
  int x, y;
};

// A 96 x 54 frame of noise (so it has structure and detail) with the given cells painted white.
RasterImage gridFrame(const std::vector<Cell>& white, std::uint32_t seed = 7) {
  image_test::Lcg random(seed);
  std::vector<std::uint8_t> noise(96 * 54);
  for (auto& v : noise) v = static_cast<std::uint8_t>(40 + random.next() % 60);
  std::vector<char> paint(96 * 54, 0);
  for (const Cell& c : white) paint[std::size_t(c.y) * 96 + c.x] = 1;
  return image_test::makeImage(96, 54, [&](int x, int y) {
    const std::uint8_t v = paint[std::size_t(y) * 96 + x] ? 255 : noise[std::size_t(y) * 96 + x];
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
}

std::vector<Cell> rect(int x0, int y0, int w, int h) {
  std::vector<Cell> cells;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) cells.push_back({x, y});
  }
  return cells;
}

std::vector<Cell> join(std::initializer_list<std::vector<Cell>> parts) {
  std::vector<Cell> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

bool hasViolationStartingWith(const KezTemporalRealismReportV1310& report, const std::string& prefix) {
  return std::any_of(report.violations.begin(), report.violations.end(),
                     [&](const std::string& v) { return v.rfind(prefix, 0) == 0; });
}

TEST(TemporalSequenceAudit, LargeBlobsInTheUpperHalf) {
  struct Case {
    const char* what;
    std::vector<Cell> changed;
    std::int64_t blobs;
  };
  // 12 x 10 = 120 cells is a large blob; 11 x 10 + 3 = 113 cells is not.
  const auto l113 = join({rect(60, 2, 11, 10), rect(71, 2, 3, 1)});
  const Case cases[] = {
      {"four separate large regions",
       join({rect(0, 0, 12, 10), rect(20, 0, 12, 10), rect(40, 0, 12, 10), rect(60, 14, 12, 10)}), 4},
      {"three", join({rect(0, 0, 12, 10), rect(20, 0, 12, 10), rect(40, 0, 12, 10)}), 3},
      // Two regions touching only at one corner are two blobs.
      {"diagonal neighbours", join({rect(0, 0, 12, 10), rect(12, 10, 12, 10)}), 2},
      {"113 cells", l113, 0},
      {"114 cells", join({l113, rect(74, 2, 1, 1)}), 1},
      // Rows 27 and below are never looked at; a region straddling row 27 counts only above it.
      {"lower half", rect(0, 27, 40, 20), 0},
      {"straddling the middle", rect(0, 21, 20, 12), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RasterImage pre = gridFrame({});
    const RasterImage impact = gridFrame(c.changed);
    const auto report = auditor::auditTemporalSequence(pre, impact, gridFrame({}, 99), "shot");
    EXPECT_EQ(report.largeDeltaBlobCountInUpperImpactZone, c.blobs);
    EXPECT_EQ(hasViolationStartingWith(report, "SUSPICIOUS_DUPLICATE_LARGE_SILHOUETTE_CLUSTER_BLOBS_"),
              c.blobs > 3);
    if (c.blobs > 3) {
      EXPECT_NE(std::find(report.violations.begin(), report.violations.end(),
                          "SUSPICIOUS_DUPLICATE_LARGE_SILHOUETTE_CLUSTER_BLOBS_4"),
                report.violations.end());
    }
  }
}

TEST(TemporalSequenceAudit, IdenticalFramesAreFrozenTwiceInOrder) {
  // A photo-like frame: noise with broad bright and dark areas, so the frame audits pass.
  const RasterImage frame = image_test::makeImage(320, 180, [](int x, int y) {
    const int base = (x / 40 + y / 30) % 2 ? 200 : 30;
    const std::uint8_t v = static_cast<std::uint8_t>(base + ((x * 7 + y * 13) % 23));
    return std::array<std::uint8_t, 4>{v, static_cast<std::uint8_t>(v * 0.9),
                                       static_cast<std::uint8_t>(v * 0.7), 255};
  });
  const auto report = auditor::auditTemporalSequence(frame, frame, frame, "still");
  ASSERT_EQ(report.frameReports.size(), 3u);
  EXPECT_EQ(report.frameReports[0].imageName, "still_T0_pre");
  EXPECT_EQ(report.frameReports[1].imageName, "still_T1_impact");
  EXPECT_EQ(report.frameReports[2].imageName, "still_T2_post");
  ASSERT_TRUE(report.frameReports[0].passed) << report.frameReports[0].violations.front();
  EXPECT_EQ(report.featureDistancePreToImpact, 0.0f);
  EXPECT_EQ(report.featureDistanceImpactToPost, 0.0f);
  EXPECT_EQ(report.largeDeltaBlobCountInUpperImpactZone, 0);
  EXPECT_EQ(report.violations, (Texts{"FROZEN_IMPACT_FRAME_NO_VISUAL_CHANGE_D01_0.0000",
                                      "FROZEN_POST_FRAME_NO_PHYSICS_SETTLE_D12_0.0000"}));
  EXPECT_FALSE(report.passed);
}

TEST(TemporalSequenceAudit, AFailingFrameGivesOneLineWithAllItsCodes) {
  const RasterImage grey = image_test::solidImage(64, 64, 128, 128, 128);
  const RasterImage other = gridFrame({});
  const auto report = auditor::auditTemporalSequence(grey, other, grey, "shot7");
  ASSERT_FALSE(report.violations.empty());
  EXPECT_EQ(report.violations[0],
            "shot7_T0_pre: FLAT_DYNAMIC_RANGE_0.00,FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000");
  EXPECT_EQ(std::count_if(report.violations.begin(), report.violations.end(),
                          [](const std::string& v) { return v.rfind("shot7_T0_pre", 0) == 0; }),
            1);
  EXPECT_NE(std::find(report.violations.begin(), report.violations.end(),
                      "shot7_T2_post: FLAT_DYNAMIC_RANGE_0.00,FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"),
            report.violations.end());
  // A flat frame shares nothing with a structured one: the distance rule follows the frame lines.
  EXPECT_EQ(report.violations.back(), "TEMPORAL_DISCONTINUITY_OR_CORRUPTION_D01_1.414");
}

TEST(TemporalSequenceAudit, ADistanceThatCannotBeMeasuredFailsWithItsReason) {
  // An empty frame has no feature print: neither a pass nor a frozen frame.
  const RasterImage frame = gridFrame({});
  const auto report = auditor::auditTemporalSequence(frame, RasterImage(), frame, "broken");
  EXPECT_EQ(report.featureDistancePreToImpact, -1.0f);
  EXPECT_EQ(report.featureDistanceImpactToPost, -1.0f);
  EXPECT_TRUE(hasViolationStartingWith(report, "FEATURE_DISTANCE_UNMEASURED_D01: "));
  EXPECT_TRUE(hasViolationStartingWith(report, "FEATURE_DISTANCE_UNMEASURED_D12: "));
  EXPECT_FALSE(hasViolationStartingWith(report, "FROZEN_"));
  EXPECT_FALSE(report.passed);
  // The report still encodes (its distances are finite) and decodes back.
  const auto text = platform::json::encodeCompact(toJson(report));
  ASSERT_TRUE(text);
  const auto decoded = decodeTemporalRealismReport(nlohmann::json::parse(*text));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded.value(), report);
}

}  // namespace
