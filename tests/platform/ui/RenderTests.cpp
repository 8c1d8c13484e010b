/*
 * Paints views into offscreen bitmaps and checks the alpha and colour of chosen pixels. Views and
 * sizes are given in points while bitmaps are read in pixels, so the scale passed to
 * renderOffscreen has to be applied to coordinates too, as coverage does. Limits are loose enough
 * to allow for anti-aliasing and glyph shapes. The symbol test also writes its icons to a PNG in
 * the artifacts directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/canvas/Png.h"
#include "platform/ui/Render.h"
#include "platform/ui/SystemSymbols.h"

using namespace platform::ui;
using platform::canvas::Bitmap;

namespace {

// Returns the share of pixels with alpha above 0.3 in a rectangle given in points. Edges are
// scaled and cut to whole pixels, so a 1 x 1 rectangle covers one pixel at scale 1 and four at
// scale 2. The rectangle is not clipped to the bitmap here, and one that covers no pixels gives 0
// instead of dividing by zero.
double coverage(const Bitmap& b, Rect r, double scale) {
  int lit = 0, total = 0;
  for (int y = static_cast<int>(r.y * scale); y < static_cast<int>(r.maxY() * scale); ++y) {
    for (int x = static_cast<int>(r.x * scale); x < static_cast<int>(r.maxX() * scale); ++x) {
      ++total;
      if (b.pixel(x, y).alpha > 0.3) ++lit;
    }
  }
  return total ? static_cast<double>(lit) / total : 0;
}

}  // namespace

TEST(Render, TheSameTreePaintsAtAnyScale) {
  const View view = Text("VICTORY!")
                        .font(24, FontWeight::black, FontDesign::rounded)
                        .padding(12)
                        .background(Color::black().opacity(0.86), RoundedRectangleShape(16))
                        .border(RoundedRectangleShape(16), Color::rgb(1, 0.8, 0), 2);
  const Bitmap one = renderOffscreen(view, {240, 90}, 1);
  const Bitmap two = renderOffscreen(view, {240, 90}, 2);
  ASSERT_EQ(two.width(), 480);
  ASSERT_EQ(two.height(), 180);
  // Every point at scale 1 matches the 2 x 2 pixels it becomes at scale 2, within anti-aliasing.
  int mismatched = 0;
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 240; ++x) {
      double a = 0;
      // k walks the 2 x 2 block as (0,0), (1,0), (0,1), (1,1), so a ends up as the block's mean
      // alpha.
      for (int k = 0; k < 4; ++k) a += two.pixel(2 * x + k % 2, 2 * y + k / 2).alpha / 4;
      if (std::abs(a - one.pixel(x, y).alpha) > 0.35) ++mismatched;
    }
  }
  // Fewer than 40 of the 240 x 90 = 21600 points may differ, which leaves room for edge pixels but
  // not for a shifted or resized card.
  EXPECT_LT(mismatched, 40);
  EXPECT_GT(coverage(one, {120, 45, 1, 1}, 1), 0.5);  // inside the card
  EXPECT_EQ(coverage(one, {0, 0, 2, 2}, 1), 0);       // outside its corner
}

TEST(Render, EverySymbolOfTheTableDrawsInsideItsBox) {
  const auto names = symbols::knownNames();
  ASSERT_GE(names.size(), 30u);
  std::vector<View> cells;
  for (std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    const View icon = SymbolImage(std::string(name)).font(20, FontWeight::bold).foreground(Color::white());
    const Size s = measureView(icon, std::nullopt, std::nullopt);
    // The extra 8 points leave a 4-point margin on each side, which is 8 pixels at scale 2.
    const Bitmap b = renderOffscreen(icon.frame(s.width + 8, s.height + 8), {s.width + 8, s.height + 8}, 2);
    EXPECT_GT(coverage(b, {4, 4, s.width, s.height}, 2), 0.05);
    double outside = 0;
    for (int y = 0; y < b.height(); ++y) {
      for (int x = 0; x < b.width(); ++x) {
        // The margin is 8 pixels but counting stops at 6, so up to two pixels of soft edge may
        // spill over the measured box.
        const bool inBox = x >= 6 && x < b.width() - 6 && y >= 6 && y < b.height() - 6;
        if (!inBox) outside += b.pixel(x, y).alpha;
      }
    }
    // The sum of all stray alpha must stay below one fully opaque pixel.
    EXPECT_LT(outside, 1.0);
    cells.push_back(VStack(HAlign::center, 4, {icon, Text(std::string(name)).font(7)}).frame(90, 50));
  }
  // A contact sheet of the icon set, for looking at.
  std::vector<View> rows;
  for (std::size_t i = 0; i < cells.size(); i += 8) {
    // The last row may be short: with 30 cells it starts at 24 and the end is held to 30 rather
    // than 32.
    std::vector<View> row(cells.begin() + static_cast<long>(i),
                          cells.begin() + static_cast<long>(std::min(cells.size(), i + 8)));
    rows.push_back(HStack(VAlign::center, 0, row));
  }
  // Eight cells of 90 points make the 720-point width, and each row is 50 points high.
  const Bitmap sheet =
      renderOffscreen(VStack(HAlign::leading, 0, rows), {720, 50.0 * static_cast<double>(rows.size())}, 2,
                      Color::rgb(0.1, 0.1, 0.12));
  ASSERT_TRUE(
      platform::canvas::writePng(std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "ui-symbols.png", sheet)
          .ok());
}

TEST(Render, UnknownSymbolsDrawAPlaceholder) {
  EXPECT_FALSE(symbols::isKnown("no.such.symbol"));
  const View icon = SymbolImage("no.such.symbol").font(20);
  const Bitmap b = renderOffscreen(icon, {30, 30}, 1);
  // At least 0.02 of the 900 pixels, so more than 18, must be visibly painted.
  EXPECT_GT(coverage(b, {0, 0, 30, 30}, 1), 0.02);
}

TEST(Render, FillsFollowTheirKind) {
  const View view = HStack(
      VAlign::center, 0,
      {FilledShape(RectangleShape(), LinearGradient::evenly({Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)},
                                                            UnitPoint::leading(), UnitPoint::trailing()))
           .frame(100, 20),
       FilledShape(RectangleShape(), Material::ultraThin).frame(20, 20),
       FilledShape(RectangleShape(), Color::white()).frame(20, 20).opacity(0.5)});
  // The row fills the bitmap exactly: gradient at x 0 to 100, material at 100 to 120,
  // half-transparent white at 120 to 140. The pixels sampled below fall inside those spans.
  const Bitmap b = renderOffscreen(view, {140, 20}, 1);
  EXPECT_GT(b.pixel(1, 10).red, 0.9);
  EXPECT_GT(b.pixel(98, 10).blue, 0.9);
  const auto material = b.pixel(110, 10);
  EXPECT_GT(material.alpha, 0.3);
  EXPECT_LT(material.alpha, 0.8);
  EXPECT_NEAR(b.pixel(130, 10).alpha, 0.5, 0.02);
}
