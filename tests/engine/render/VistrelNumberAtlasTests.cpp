// The tile-number atlas as drawn by the text layer: layout of the cells, frame and number colours.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/render/VistrelNumberAtlas.h"
#include "platform/canvas/Png.h"

namespace {

struct Rgb {
  int r, g, b;
};

constexpr Rgb kDarkBrown{38, 26, 15};  // (0.15, 0.10, 0.06)
constexpr Rgb kRed{209, 41, 31};       // (0.82, 0.16, 0.12)
constexpr Rgb kGold{235, 173, 41};     // (0.92, 0.68, 0.16)

constexpr double kCell = 102.4;

const platform::canvas::Bitmap& atlas() {
  static const platform::canvas::Bitmap bitmap = [] {
    platform::canvas::Bitmap drawn = vistrelDrawNumberAtlas();
    std::filesystem::create_directories(GLOAM_TEST_ARTIFACTS_DIR);
    (void)platform::canvas::writePng(std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "number_atlas.png",
                                     drawn);
    return drawn;
  }();
  return bitmap;
}

// Fully opaque pixels within `tolerance` of the colour, inside the number's cell but inside its
// frame, where only the number is drawn.
int countInsideFrame(int number, Rgb colour, int tolerance = 12) {
  const auto& bitmap = atlas();
  const int column = (number - 1) % 10;
  const int row = (number - 1) / 10;
  const int x0 = static_cast<int>(std::ceil(column * kCell + 14));
  const int y0 = static_cast<int>(std::ceil(row * kCell + 14));
  const int x1 = static_cast<int>(std::floor((column + 1) * kCell - 14));
  const int y1 = static_cast<int>(std::floor((row + 1) * kCell - 14));
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = bitmap.data() + (static_cast<std::size_t>(y) * bitmap.width() + x) * 4;
      if (p[3] == 255 && std::abs(p[2] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
          std::abs(p[0] - colour.b) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

TEST(VistrelNumberAtlas, IsASquareKilopixelBitmap) {
  ASSERT_FALSE(atlas().empty());
  EXPECT_EQ(atlas().width(), 1024);
  EXPECT_EQ(atlas().height(), 1024);
}

TEST(VistrelNumberAtlas, SixAndEightAreRedOneHundredIsGoldAndTheRestDarkBrown) {
  ASSERT_FALSE(atlas().empty());
  // Enough pixels of the right colour to be a glyph, and none of the other number colours.
  constexpr int kGlyph = 150;
  for (int n = 1; n <= 100; ++n) {
    SCOPED_TRACE("number " + std::to_string(n));
    if (n == 6 || n == 8) {
      EXPECT_GT(countInsideFrame(n, kRed), kGlyph);
      EXPECT_EQ(countInsideFrame(n, kDarkBrown), 0);
      EXPECT_EQ(countInsideFrame(n, kGold), 0);
    } else if (n == 100) {
      EXPECT_GT(countInsideFrame(n, kGold), kGlyph);
      EXPECT_EQ(countInsideFrame(n, kDarkBrown), 0);
      EXPECT_EQ(countInsideFrame(n, kRed), 0);
    } else {
      EXPECT_GT(countInsideFrame(n, kDarkBrown), kGlyph);
      EXPECT_EQ(countInsideFrame(n, kRed), 0);
      EXPECT_EQ(countInsideFrame(n, kGold), 0);
    }
  }
}

TEST(VistrelNumberAtlas, EveryCellHasAGoldFrameAndTransparentCorners) {
  const auto& bitmap = atlas();
  ASSERT_FALSE(bitmap.empty());
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE("cell " + std::to_string(i + 1));
    const double cellX = (i % 10) * kCell;
    const double cellY = (i / 10) * kCell;
    // The frame's 2.4-point line is centred 10 points inside the cell edge.
    const auto frame = bitmap.pixel(static_cast<int>(cellX + 10.0), static_cast<int>(cellY + kCell / 2));
    EXPECT_NEAR(frame.red, 0.92, 0.05);
    EXPECT_NEAR(frame.green, 0.68, 0.05);
    EXPECT_NEAR(frame.blue, 0.16, 0.05);
    EXPECT_GT(frame.alpha, 0.9);
    const auto corner = bitmap.pixel(static_cast<int>(cellX + 4), static_cast<int>(cellY + 4));
    EXPECT_EQ(corner.alpha, 0.0);
  }
}

TEST(VistrelNumberAtlas, NumbersAreCentredInTheirCells) {
  const auto& bitmap = atlas();
  ASSERT_FALSE(bitmap.empty());
  // Number 44 (column 3, row 4): the glyphs' ink is centred across the cell. Vertically the line
  // box (ascent and descent) is centred, so digits, which have no descenders, sit near the middle
  // but not exactly on it.
  const int number = 44;
  const double cellX = 3 * kCell;
  const double cellY = 4 * kCell;
  double sumX = 0, sumY = 0;
  int count = 0;
  for (int y = static_cast<int>(cellY + 14); y < static_cast<int>(cellY + kCell - 14); ++y) {
    for (int x = static_cast<int>(cellX + 14); x < static_cast<int>(cellX + kCell - 14); ++x) {
      if (bitmap.pixel(x, y).alpha > 0.5) {
        sumX += x;
        sumY += y;
        ++count;
      }
    }
  }
  ASSERT_GT(count, 100) << "number " << number;
  EXPECT_NEAR(sumX / count, cellX + kCell / 2, 4.0);
  EXPECT_NEAR(sumY / count, cellY + kCell / 2, 12.0);
}

}  // namespace
