// The real Tesseract recognizer on labels drawn with the canvas layer: what it reads, where it
// says the lines are (normalised, origin at the lower left), and how it refuses bad pixels.

#include <gtest/gtest.h>

#include <algorithm>

#include "VisionTestImages.h"
#include "platform/vision/TextRecognizer.h"

using namespace platform::vision;
using platform::canvas::Color;

namespace {

TextRecognitionOptions options(RecognitionLevel level, double minimumHeight = 0) {
  TextRecognitionOptions o;
  o.level = level;
  o.usesLanguageCorrection = false;
  o.minimumTextHeight = minimumHeight;
  return o;
}

const RecognizedTextObservation* find(const TextRecognition& all, const std::string& word) {
  for (const auto& o : all.observations) {
    if (!o.candidates.empty() && o.candidates[0].find(word) != std::string::npos) return &o;
  }
  return nullptr;
}

TEST(TextRecognizer, ReadsLinesWithBoxesFromTheLowerLeft) {
  // One line near the top left, one near the bottom right, light on dark as the HUD draws them.
  const auto bitmap =
      visiontest::drawLabels(900, 400, Color::rgb(0.08, 0.09, 0.12),
                             {{"TORCHLIT DUNGEON", 40, 30, 40}, {"BRASS KEEP", 520, 300, 40}});
  const auto rgba = visiontest::rgbaOf(bitmap);
  for (const RecognitionLevel level : {RecognitionLevel::accurate, RecognitionLevel::fast}) {
    SCOPED_TRACE(level == RecognitionLevel::accurate ? "accurate" : "fast");
    auto result = systemTextRecognizer()->recognize(visiontest::pixelsOf(bitmap, rgba), options(level));
    ASSERT_TRUE(result) << result.error().message;
    const auto* top = find(result.value(), "TORCHLIT");
    const auto* bottom = find(result.value(), "KEEP");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    // The top line sits high: its box reaches close to the top edge, measured from the bottom.
    EXPECT_NEAR(top->boundingBox.x, 40.0 / 900, 0.02);
    EXPECT_GT(top->boundingBox.y, 0.75);
    EXPECT_LT(top->boundingBox.maxY(), 0.95);
    EXPECT_NEAR(bottom->boundingBox.x, 520.0 / 900, 0.02);
    EXPECT_LT(bottom->boundingBox.y, 0.2);
    EXPECT_GT(bottom->boundingBox.height, 0.05);
    EXPECT_LT(bottom->boundingBox.height, 0.15);
  }
}

TEST(TextRecognizer, BlankImageHasNoTextAndSmallLinesCanBeLeftOut) {
  const auto blank = visiontest::drawLabels(320, 200, Color::rgb(0.1, 0.1, 0.1), {});
  const auto blankRgba = visiontest::rgbaOf(blank);
  auto none = systemTextRecognizer()->recognize(visiontest::pixelsOf(blank, blankRgba),
                                                options(RecognitionLevel::accurate));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none.value().empty());

  // A 40-point line is about 0.1 of a 400-pixel-high image; a 14-point one far below 0.06.
  const auto bitmap =
      visiontest::drawLabels(900, 400, Color::rgb(0.08, 0.09, 0.12),
                             {{"LARGE BANNER", 40, 40, 40}, {"small caption line", 40, 300, 14}});
  const auto rgba = visiontest::rgbaOf(bitmap);
  auto all =
      systemTextRecognizer()->recognize(visiontest::pixelsOf(bitmap, rgba), options(RecognitionLevel::fast));
  auto large = systemTextRecognizer()->recognize(visiontest::pixelsOf(bitmap, rgba),
                                                 options(RecognitionLevel::fast, 0.06));
  ASSERT_TRUE(all && large);
  EXPECT_NE(find(all.value(), "caption"), nullptr);
  EXPECT_NE(find(large.value(), "LARGE"), nullptr);
  EXPECT_EQ(find(large.value(), "caption"), nullptr);
}

// Where text is and what it says are answered apart: a dim line beside a bright one is found and
// read (on its own, stretched to its own range of grey), and two labels drawn across each other,
// which read as one garbled line, are two crossing regions.
TEST(TextRecognizer, FindsDimTextAndTextDrawnAcrossText) {
  const auto dim = visiontest::drawLabels(
      960, 320, Color::rgb(0.08, 0.09, 0.12),
      {{"BRASS KEEP", 40, 40, 40}, {"LOW CONTRAST HUD", 40, 200, 40, Color::rgb(0.18, 0.19, 0.22)}});
  const auto dimRgba = visiontest::rgbaOf(dim);
  auto read = systemTextRecognizer()->recognize(visiontest::pixelsOf(dim, dimRgba),
                                                options(RecognitionLevel::accurate));
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().regions.size(), 2u);
  ASSERT_NE(find(read.value(), "CONTRAST"), nullptr);
  EXPECT_GE(find(read.value(), "CONTRAST")->confidence, 0.7);

  const auto crossing = visiontest::drawLabels(1133, 744, Color::rgb(0.08, 0.09, 0.12),
                                               {{"RUNE SHRINE", 150, 80, 44}, {"CINDER WYRM", 340, 100, 44}});
  const auto crossingRgba = visiontest::rgbaOf(crossing);
  auto found = systemTextRecognizer()->recognize(visiontest::pixelsOf(crossing, crossingRgba),
                                                 options(RecognitionLevel::accurate));
  ASSERT_TRUE(found);
  ASSERT_EQ(found.value().regions.size(), 2u);
  const BoxOverlap shared = overlapOf(found.value().regions[0], found.value().regions[1]);
  EXPECT_GT(shared.intersection / shared.unionArea, 0.04);
}

TEST(TextRecognizer, PixelsThatDoNotCoverTheImageAreAnError) {
  const std::vector<std::uint8_t> bytes(10 * 10 * 4 - 1, 0);
  for (const RgbaPixels& bad :
       {RgbaPixels{10, 10, bytes}, RgbaPixels{0, 10, bytes}, RgbaPixels{-3, 5, bytes}}) {
    auto result = systemTextRecognizer()->recognize(bad, options(RecognitionLevel::accurate));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, "vision");
    EXPECT_EQ(result.error().code, static_cast<int>(VisionError::badImage));
  }
}

}  // namespace
