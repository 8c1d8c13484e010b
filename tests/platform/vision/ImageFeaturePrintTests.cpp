// Feature prints of drawn pictures: identical pictures are 0 apart, small changes a little, and
// pictures without shared structure about sqrt(2). The calibration on the game's own rendered
// frames is in the engine tests, which can render them.

#include <gtest/gtest.h>

#include <cmath>

#include "VisionTestImages.h"
#include "platform/vision/ImageFeaturePrint.h"

using namespace platform::vision;
using platform::canvas::Color;

namespace {

// The pixel buffer stays in a local for the whole call, so pixels that only refer to it remain
// valid. A failure is recorded and gives an empty print, which featurePrintDistance then refuses
// as well.
ImageFeaturePrint printOf(const platform::canvas::Bitmap& bitmap) {
  const auto rgba = visiontest::rgbaOf(bitmap);
  auto print = generateImageFeaturePrint(visiontest::pixelsOf(bitmap, rgba));
  EXPECT_TRUE(print);
  return print ? print.value() : ImageFeaturePrint{};
}

// A failed comparison gives -1, which is no possible distance, so checks for zero or for a lower
// bound fail too.
float distance(const ImageFeaturePrint& a, const ImageFeaturePrint& b) {
  auto d = featurePrintDistance(a, b);
  EXPECT_TRUE(d);
  return d ? d.value() : -1.0f;
}

TEST(ImageFeaturePrint, DistanceGrowsWithTheChange) {
  const Color dark = Color::rgb(0.1, 0.12, 0.2);
  const auto scene =
      visiontest::drawLabels(640, 360, dark, {{"GLOAMHOLD", 60, 60, 60}, {"dice", 400, 240, 48}});
  const auto same =
      visiontest::drawLabels(640, 360, dark, {{"GLOAMHOLD", 60, 60, 60}, {"dice", 400, 240, 48}});
  // Only "dice" moves, by 12 of 640 pixels; the distance must notice that and still stay well
  // below that of an unrelated picture.
  const auto nudged =
      visiontest::drawLabels(640, 360, dark, {{"GLOAMHOLD", 60, 60, 60}, {"dice", 412, 240, 48}});
  const auto other = visiontest::drawLabels(640, 360, Color::rgb(0.7, 0.3, 0.2),
                                            {{"zzz", 300, 20, 90}, {"OTHER", 20, 200, 30}});
  const auto a = printOf(scene);
  // Exact equality is intended: the same picture drawn twice has to give identical values, not
  // merely close ones.
  EXPECT_EQ(distance(a, printOf(same)), 0.0f);
  const float small = distance(a, printOf(nudged));
  EXPECT_GT(small, 0.005f);
  EXPECT_LT(small, 0.8f);
  EXPECT_GT(distance(a, printOf(other)), 1.2f);
  // Symmetric.
  EXPECT_FLOAT_EQ(distance(printOf(other), a), distance(a, printOf(other)));
}

TEST(ImageFeaturePrint, TinyAndFlatImagesGiveFinitePrints) {
  // A single pixel and two thin strips, all flat. With no edges in the picture, scaling by a total
  // of zero would give NaN, which the checks below would catch.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 200}, std::pair{200, 2}}) {
    SCOPED_TRACE(w);
    const auto bitmap = visiontest::drawLabels(w, h, Color::rgb(0.5, 0.5, 0.5), {});
    const auto print = printOf(bitmap);
    for (float v : print.values) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(distance(print, print), 0.0f);
  }
}

// Unit prints with a known correlation c: the distance is sqrt(2 (1 - c |c|)), not the plain
// Euclidean sqrt(2 - 2 c).
TEST(ImageFeaturePrint, DistanceFollowsTheCorrelationAsDocumented) {
  for (const double c : {1.0, 0.96, 0.6, 0.0, -0.6, -1.0}) {
    SCOPED_TRACE(c);
    const ImageFeaturePrint a{{1.0f, 0.0f}};
    const ImageFeaturePrint b{{float(c), float(std::sqrt(1 - c * c))}};
    EXPECT_NEAR(distance(a, b), std::sqrt(2 * (1 - c * std::abs(c))), 1e-5);
  }
}

TEST(ImageFeaturePrint, BadInputIsAnError) {
  // A 2 x 2 RGBA image needs 16 bytes, so this is one short.
  const std::vector<std::uint8_t> bytes(15, 0);
  EXPECT_FALSE(generateImageFeaturePrint({2, 2, bytes}));
  EXPECT_FALSE(generateImageFeaturePrint({0, 0, {}}));
  // a and b differ in length, while nan has the same length as a, so there only the value itself
  // can be the reason for refusal.
  ImageFeaturePrint a{{1.0f, 0.0f}}, b{{1.0f}}, nan{{NAN, 0.0f}};
  EXPECT_FALSE(featurePrintDistance(a, b));
  EXPECT_FALSE(featurePrintDistance(a, nan));
  EXPECT_FALSE(featurePrintDistance({}, {}));
}

}  // namespace

namespace {

TEST(ImageFeaturePrint, FlatPicturesAreTheSameOnlyInTheSameColour) {
  const auto grey = printOf(visiontest::drawLabels(64, 36, Color::rgb(0.5, 0.5, 0.5), {}));
  // Twice the size in the same grey: for a flat picture the dimensions must not affect the print.
  const auto greyAgain = printOf(visiontest::drawLabels(128, 72, Color::rgb(0.5, 0.5, 0.5), {}));
  const auto red = printOf(visiontest::drawLabels(64, 36, Color::rgb(0.8, 0.1, 0.1), {}));
  const auto scene =
      printOf(visiontest::drawLabels(64, 36, Color::rgb(0.5, 0.5, 0.5), {{"Hi", 4, 4, 20, Color::black()}}));
  EXPECT_EQ(distance(grey, greyAgain), 0.0f);
  // The square root of 2 is the distance between two unit vectors at right angles, sqrt(1 + 1), so
  // these prints share nothing.
  EXPECT_FLOAT_EQ(distance(grey, red), std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(distance(grey, scene), std::sqrt(2.0f));
}

}  // namespace
