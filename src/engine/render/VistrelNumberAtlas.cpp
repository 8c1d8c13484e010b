#include "engine/render/VistrelNumberAtlas.h"

#include <string>

#include "platform/canvas/Canvas.h"
#include "platform/canvas/Font.h"
#include "platform/canvas/TextLayout.h"

namespace {

using platform::canvas::Color;

constexpr double kCell = kVistrelNumberAtlasSide / 10.0;
constexpr double kFrameInset = 10.0;
constexpr double kFrameLineWidth = 2.4;
// How far the text's line sits above the exact centre of its cell.
constexpr double kTextLift = 4.0;

constexpr Color kDarkBrown = Color::rgb(0.15, 0.10, 0.06);
constexpr Color kRed = Color::rgb(0.82, 0.16, 0.12);
constexpr Color kGold = Color::rgb(0.92, 0.68, 0.16);

Color numberColour(int n) {
  if (n == 6 || n == 8) {
    return kRed;
  }
  return n == 100 ? kGold : kDarkBrown;
}

// The canvas lives only inside this function, so everything it draws is in the bitmap when the
// caller takes it.
void drawCells(platform::canvas::Bitmap& atlas) {
  platform::canvas::Canvas canvas(atlas, 1.0);
  const auto font = platform::canvas::FontSpec::named("AvenirNext-Heavy", 44);
  const platform::canvas::StrokeStyle frameStroke{kFrameLineWidth};

  for (int i = 0; i < 100; ++i) {
    const int n = i + 1;
    // Cells run left to right and top to bottom; the canvas has its origin at the top left.
    const double cellX = (i % 10) * kCell;
    const double cellY = (i / 10) * kCell;

    platform::canvas::Path frame;
    frame.addRect(
        {cellX + kFrameInset, cellY + kFrameInset, kCell - 2 * kFrameInset, kCell - 2 * kFrameInset});
    canvas.stroke(frame, kGold, frameStroke);

    const platform::canvas::TextLayout text(std::to_string(n), font);
    const auto size = text.size();
    // The line box is centred in the cell and lifted a little: its baseline sits
    // (cell - height) / 2 + lift above the cell's bottom edge.
    const double baselineY = cellY + kCell - ((kCell - size.height) / 2 + kTextLift);
    const platform::canvas::Point origin{cellX + (kCell - size.width) / 2, baselineY - text.firstBaseline()};
    canvas.drawText(text, origin, numberColour(n));
  }
}

}  // namespace

platform::canvas::Bitmap vistrelDrawNumberAtlas() {
  platform::canvas::Bitmap atlas(kVistrelNumberAtlasSide, kVistrelNumberAtlasSide);
  if (atlas.empty()) {
    return atlas;
  }
  atlas.fill(Color::clear());
  drawCells(atlas);
  return atlas;
}
