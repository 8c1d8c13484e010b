#include <gtest/gtest.h>

#include "platform/camera/CameraSource.h"
#include "platform/vision/ImageFilters.h"
#include "platform/vision/PersonSegmenter.h"

namespace {

using platform::vision::BgraImage;
using platform::vision::GrayImage;

// A figure sways in front of a still room for 15 s, then holds still for 35 s. Once the room
// model has settled (2 s), every frame keeps most of the figure and cuts most of the room: the
// figure is not absorbed into the room while it moves, nor when it stops.
TEST(ClassicalPersonSegmenter, KeepsTheFigureMovingAndThenStillForFiftySeconds) {
  constexpr int kFrames = 1500, kStillFrom = 450, kSettled = 60;
  auto segmenter = platform::vision::makeClassicalPersonSegmenter();
  double worstKept = 1, worstCut = 1, keptSum = 0, cutSum = 0;
  int measured = 0;
  for (int index = 0; index < kFrames; ++index) {
    GrayImage truth;
    const BgraImage frame = platform::syntheticCameraScene(640, 480, std::min(index, kStillFrom), &truth);
    const std::optional<GrayImage> mask = segmenter->segment(frame);
    ASSERT_TRUE(mask.has_value());
    if (index < kSettled) continue;
    const GrayImage full = platform::vision::scaledMask(*mask, 640, 480);
    std::int64_t figure = 0, kept = 0, room = 0, cut = 0;
    for (std::size_t i = 0; i < truth.pixels.size(); ++i) {
      const bool person = full.pixels[i] >= 128;
      if (truth.pixels[i]) {
        ++figure;
        kept += person;
      } else {
        ++room;
        cut += !person;
      }
    }
    const double keptShare = static_cast<double>(kept) / figure, cutShare = static_cast<double>(cut) / room;
    worstKept = std::min(worstKept, keptShare);
    worstCut = std::min(worstCut, cutShare);
    keptSum += keptShare;
    cutSum += cutShare;
    ++measured;
    if (index % 150 == 0)
      std::printf("frame %d: figure kept %.3f, room cut %.3f\n", index, keptShare, cutShare);
  }
  std::printf("worst: figure kept %.3f, room cut %.3f; mean %.3f, %.3f\n", worstKept, worstCut,
              keptSum / measured, cutSum / measured);
  EXPECT_GT(worstKept, 0.9) << "figure kept";
  EXPECT_GT(worstCut, 0.9) << "room cut";
  EXPECT_GT(cutSum / measured, 0.95) << "room cut";
}

TEST(ClassicalPersonSegmenter, RunsWithoutTheCascadeAndRefusesEmptyFrames) {
  auto segmenter = platform::vision::makeClassicalPersonSegmenter("/nonexistent/cascade.xml");
  EXPECT_FALSE(segmenter->segment(BgraImage{}).has_value());
  // The image keeps its buffer and size in step; an oversized request is the empty frame a broken
  // capture would hand over.
  const BgraImage oversized(BgraImage::kMaxSide + 1, 4);
  EXPECT_FALSE(segmenter->segment(oversized).has_value());
  const auto mask = segmenter->segment(platform::syntheticCameraScene(64, 48, 0));
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(mask->width, 64);
  EXPECT_EQ(mask->height, 48);
}

BgraImage solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255) {
  BgraImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = image.at(x, y);
      p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
  return image;
}

TEST(ImageFilters, BlendWithMaskMixesPremultipliedPixelsByTheMask) {
  const BgraImage input = solid(3, 1, 200, 100, 50);
  const BgraImage background = solid(3, 1, 0, 0, 250);
  GrayImage mask(3, 1);
  mask.pixels = {255, 0, 128};
  const BgraImage out = platform::vision::blendWithMask(input, background, mask);
  ASSERT_EQ(out.width(), 3);
  const std::uint8_t expected[3][4] = {{200, 100, 50, 255}, {0, 0, 250, 255}, {100, 50, 150, 255}};
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.at(x, 0)[c], expected[x][c], 1) << x << "," << c;
  const BgraImage cut = platform::vision::cutOut(input, mask);
  EXPECT_EQ(cut.at(1, 0)[3], 0);
  EXPECT_EQ(cut.at(0, 0)[3], 255);
  EXPECT_NEAR(cut.at(2, 0)[0], 100, 1);  // premultiplied: colour scaled with alpha
  // Sizes that differ give nothing rather than reading past a buffer.
  EXPECT_TRUE(platform::vision::blendWithMask(input, solid(2, 1, 0, 0, 0), mask).empty());
  EXPECT_TRUE(platform::vision::cutOut(input, GrayImage(2, 2)).empty());
}

TEST(ImageFilters, MaskScalingMirroringAndBlur) {
  GrayImage mask(2, 1);
  mask.pixels = {255, 0};
  const GrayImage wide = platform::vision::scaledMask(mask, 8, 4);
  EXPECT_EQ(wide.width, 8);
  EXPECT_EQ(wide.height, 4);
  // Only the outer columns are checked, where the value is the same whether scaling blends
  // neighbours or repeats them.
  EXPECT_EQ(wide.at(0, 3), 255);
  EXPECT_EQ(wide.at(7, 0), 0);
  const GrayImage flipped = platform::vision::mirrored(wide);
  // Mirroring swaps left and right, so the covered side moves from column 0 to column 7.
  EXPECT_EQ(flipped.at(7, 2), 255);
  EXPECT_EQ(flipped.at(0, 2), 0);
  // A zero-sized mask covers nothing.
  const GrayImage none = platform::vision::scaledMask(GrayImage{}, 4, 4);
  EXPECT_EQ(none.pixels, std::vector<std::uint8_t>(16, 0));

  // Clamped edges: a flat picture stays flat right up to its border, at both blur paths.
  for (double sigma : {3.0, 14.0}) {
    const BgraImage blurred = platform::vision::gaussianBlurred(solid(64, 48, 10, 20, 200), sigma);
    // Two opposite corners and the middle: if pixels beyond the border counted as black, the
    // corners would come out darker.
    for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {32, 24}})
      EXPECT_NEAR(blurred.at(x, y)[2], 200, 1) << sigma;
  }
  // And a sharp edge spreads: half-way pixels appear across it.
  BgraImage edge = solid(64, 48, 0, 0, 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 32; x < 64; ++x) edge.at(x, y)[2] = 255;
  const BgraImage soft = platform::vision::gaussianBlurred(edge, 14);
  // Four pixels on either side of the edge is little against a sigma of 14. An ideal Gaussian
  // gives roughly 102 at x = 28 and 160 at x = 36, so both limits leave room for an approximate
  // blur.
  EXPECT_GT(soft.at(28, 24)[2], 40);
  EXPECT_LT(soft.at(36, 24)[2], 215);
}

}  // namespace
