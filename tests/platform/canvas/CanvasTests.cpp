#include <gtest/gtest.h>

#include <numbers>

#include "platform/canvas/Canvas.h"

using namespace platform::canvas;

namespace {

bool near(Color a, Color b, double tolerance = 0.02) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

}  // namespace

TEST(Canvas, FillsShapesInPointsAtAnyScale) {
  for (double scale : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    Bitmap bitmap(static_cast<int>(40 * scale), static_cast<int>(20 * scale));
    {
      Canvas canvas(bitmap, scale);
      EXPECT_DOUBLE_EQ(canvas.size().width, 40);
      canvas.fill(Path().addRoundedRect({2, 2, 36, 16}, 8, true), Color::rgb(1, 0, 0));
    }
    auto at = [&](double x, double y) {
      return bitmap.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    EXPECT_TRUE(near(at(20, 10), Color::rgb(1, 0, 0)));
    EXPECT_TRUE(near(at(2.2, 2.2), Color::clear()));  // cut corner
    EXPECT_TRUE(near(at(20, 2.5), Color::rgb(1, 0, 0)));
    EXPECT_TRUE(near(at(39, 10), Color::clear()));
  }
}

TEST(Canvas, ContinuousCornersBendEarlierThanCircularOnes) {
  // Just past where a circular corner of radius 10 reaches its straight edge, the continuous
  // corner is still curving away, so the pixel at the very edge is lit only for the circular one.
  Bitmap plain(60, 60), continuous(60, 60);
  {
    Canvas a(plain, 1), b(continuous, 1);
    a.fill(Path().addRoundedRect({0, 0, 60, 60}, 10, false), Color::white());
    b.fill(Path().addRoundedRect({0, 0, 60, 60}, 10, true), Color::white());
  }
  EXPECT_GT(plain.pixel(11, 0).alpha, 0.9);
  EXPECT_LT(continuous.pixel(11, 0).alpha, plain.pixel(11, 0).alpha - 0.03);
  EXPECT_GT(continuous.pixel(30, 0).alpha, 0.9);
}

TEST(Canvas, GradientRunsBetweenItsPoints) {
  Bitmap bitmap(100, 10);
  {
    Canvas canvas(bitmap, 1);
    LinearGradient g{{0, 0}, {100, 0}, {{0, Color::rgb(1, 0, 0)}, {1, Color::rgb(0, 0, 1)}}};
    canvas.fill(Path().addRect({0, 0, 100, 10}), g);
  }
  EXPECT_TRUE(near(bitmap.pixel(0, 5), Color::rgb(1, 0, 0), 0.03));
  EXPECT_TRUE(near(bitmap.pixel(99, 5), Color::rgb(0, 0, 1), 0.03));
  EXPECT_NEAR(bitmap.pixel(50, 5).red, 0.5, 0.03);
}

TEST(Canvas, LayersCompositeAtOpacityAndCastShadows) {
  Bitmap bitmap(80, 80);
  {
    Canvas canvas(bitmap, 1);
    canvas.beginLayer();
    canvas.fill(Path().addRect({10, 10, 20, 20}), Color::white());
    canvas.fill(Path().addRect({20, 20, 20, 20}), Color::white());  // overlap stays one coat
    canvas.endLayer(0.5);
    canvas.beginLayer();
    canvas.fill(Path().addRect({50, 10, 20, 20}), Color::white());
    canvas.endLayer(1, Shadow{Color::black(), 4, 0, 8});
  }
  EXPECT_NEAR(bitmap.pixel(25, 25).alpha, 0.5, 0.01);
  EXPECT_NEAR(bitmap.pixel(15, 15).alpha, 0.5, 0.01);
  EXPECT_TRUE(near(bitmap.pixel(60, 20), Color::white()));
  // Below the square, inside its shadow: dark and partly opaque. Above it: untouched.
  const Color below = bitmap.pixel(60, 33);
  EXPECT_GT(below.alpha, 0.3);
  EXPECT_LT(below.red, 0.1);
  EXPECT_LT(bitmap.pixel(60, 4).alpha, 0.05);
}

// An unbalanced endLayer would leave Cairo in an error state that silently drops every later
// drawing of the frame; it stops at the faulty call instead.
TEST(Canvas, EndLayerWithoutBeginLayerStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Bitmap bitmap(8, 8);
  EXPECT_DEATH(
      {
        Canvas canvas(bitmap, 1);
        canvas.endLayer(1);
      },
      "endLayer without beginLayer");
}

TEST(Canvas, TransformsAndClipsApplyToDrawing) {
  Bitmap bitmap(40, 40);
  {
    Canvas canvas(bitmap, 1);
    canvas.save();
    canvas.translate(20, 20);
    canvas.rotate(std::numbers::pi);  // a half turn about the centre
    canvas.fill(Path().addRect({0, 0, 20, 20}), Color::rgb(0, 1, 0));
    canvas.restore();
    canvas.save();
    canvas.clip(Path().addEllipse({0, 0, 10, 10}));
    canvas.fill(Path().addRect({0, 0, 40, 40}), Color::rgb(0, 0, 1));
    canvas.restore();
  }
  EXPECT_TRUE(near(bitmap.pixel(12, 12), Color::rgb(0, 1, 0)));
  EXPECT_TRUE(near(bitmap.pixel(30, 30), Color::clear()));
  EXPECT_TRUE(near(bitmap.pixel(5, 5), Color::rgb(0, 0, 1)));
  EXPECT_TRUE(near(bitmap.pixel(35, 5), Color::clear()));
  EXPECT_TRUE(near(bitmap.pixel(0, 0), Color::rgb(0, 1, 0), 0.1));  // outside the clip circle
}

TEST(Canvas, DrawsBitmapsScaled) {
  Bitmap source(2, 1);
  source.setPixel(0, 0, Color::rgb(1, 0, 0));
  source.setPixel(1, 0, Color::rgb(0, 0, 1));
  Bitmap bitmap(20, 10);
  {
    Canvas canvas(bitmap, 1);
    canvas.drawBitmap(source, {0, 0, 20, 10}, 1, false);
  }
  EXPECT_TRUE(near(bitmap.pixel(3, 5), Color::rgb(1, 0, 0)));
  EXPECT_TRUE(near(bitmap.pixel(16, 5), Color::rgb(0, 0, 1)));
}

TEST(Path, ArcsAndBoundsCoverTheShape) {
  Path p;
  p.arc({10, 10}, 5, 0, std::numbers::pi);
  const Rect b = p.bounds();
  EXPECT_NEAR(b.minX(), 5, 1e-9);
  EXPECT_NEAR(b.maxX(), 15, 1e-9);
  EXPECT_GE(b.maxY(), 15 - 1e-9);
  EXPECT_TRUE(Path().bounds() == Rect{});
}
