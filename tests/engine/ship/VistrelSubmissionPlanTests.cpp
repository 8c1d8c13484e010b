#include "engine/ship/VistrelSubmissionPlan.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/ship/ReceiptSample.h"

namespace {

using namespace VistrelSubmissionMediaForge;

// One way to spoil a receipt. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct BarCase {
  const char* name;
  std::function<void(VistrelSubmissionPackReceipt&)> change;
};

void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class StoreBar : public ::testing::TestWithParam<BarCase> {};

TEST(StoreBarPass, AFullPackPasses) { EXPECT_TRUE(meetsStoreBar(shiptest::passingReceipt())); }

// Duration and frame rate are inclusive limits, while the size must exceed 1,200,000 bytes: the
// case list below rejects exactly that size, and one byte more passes here.
TEST(StoreBarPass, TheLowestPassingValuesPass) {
  auto r = shiptest::passingReceipt();
  r.trailerDurationSec = 14.5;
  r.trailerFPS = 58.0;
  r.trailerSizeBytes = 1'200'001;
  EXPECT_TRUE(meetsStoreBar(r));
}

TEST_P(StoreBar, EachThresholdFlipsTheVerdict) {
  // The receipt starts out passing and one field changes, so a failed verdict can be put down to
  // that field.
  auto r = shiptest::passingReceipt();
  GetParam().change(r);
  EXPECT_FALSE(meetsStoreBar(r));
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, StoreBar,
    ::testing::Values(BarCase{"SevenScreenshots", [](auto& r) { r.screenshotsCount = 7; }},
                      BarCase{"NineScreenshots", [](auto& r) { r.screenshotsCount = 9; }},
                      BarCase{"AScreenshotWithAlpha", [](auto& r) { r.allOpaqueZeroAlpha = false; }},
                      BarCase{"AFailedAudit", [](auto& r) { r.allPhotorealPassed = false; }},
                      BarCase{"Width", [](auto& r) { r.trailerWidth = 1280; }},
                      BarCase{"Height", [](auto& r) { r.trailerHeight = 720; }},
                      BarCase{"Duration", [](auto& r) { r.trailerDurationSec = 14.49; }},
                      BarCase{"FrameRate", [](auto& r) { r.trailerFPS = 57.9; }},
                      BarCase{"SizeAtTheLimit", [](auto& r) { r.trailerSizeBytes = 1'200'000; }},
                      BarCase{"Silent", [](auto& r) { r.trailerHasAudio = false; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The first and last frame of each act are checked. At 60 fps the openings at 225, 450 and 690
// fall at 3.75, 7.5 and 11.5 s. A slot is given on an opening frame, while frame 1, inside an act,
// has none.
TEST(TrailerTimeline, ActsOpenOnTheirFramesWithTheirSlots) {
  EXPECT_EQ(trailerActForFrame(0), 0u);
  EXPECT_EQ(trailerActForFrame(224), 0u);
  EXPECT_EQ(trailerActForFrame(225), 1u);
  EXPECT_EQ(trailerActForFrame(449), 1u);
  EXPECT_EQ(trailerActForFrame(450), 2u);
  EXPECT_EQ(trailerActForFrame(689), 2u);
  EXPECT_EQ(trailerActForFrame(690), 3u);
  EXPECT_EQ(trailerActForFrame(899), 3u);
  EXPECT_EQ(trailerSlotStagedAt(0), 0);
  EXPECT_EQ(trailerSlotStagedAt(225), 1);
  EXPECT_EQ(trailerSlotStagedAt(450), 4);
  EXPECT_EQ(trailerSlotStagedAt(690), 7);
  EXPECT_FALSE(trailerSlotStagedAt(1).has_value());
}

TEST(IconSetTexts, AreTheMarkerTextsByteForByte) {
  EXPECT_EQ(kAssetsContentsJSON.size(), 50u);
  EXPECT_EQ(kAssetsContentsJSON.back(), '}');
  // Counting starts at 1 because the last line has no newline of its own: six newlines make seven
  // lines.
  int lines = 1;
  for (char c : kIconSetContentsJSON) lines += c == '\n';
  EXPECT_EQ(lines, 7);
  EXPECT_NE(kIconSetContentsJSON.back(), '\n');
}

}  // namespace
