/*
 * Picks the caption text of an act and paints it on a transparent bitmap the size of the picture,
 * ready to be blended over frames. The plate is placed by distances from the bottom edge,
 * converted to the canvas's top-down coordinates, and both lines are centred by their measured
 * width.
 */
#include "engine/ship/VistrelTrailerCaption.h"

#include "platform/canvas/Canvas.h"
#include "platform/canvas/Font.h"
#include "platform/canvas/Path.h"
#include "platform/canvas/TextLayout.h"

namespace VistrelSubmissionMediaForge {
namespace {

using namespace platform::canvas;

// The plate's geometry is given from the bottom edge of the picture; the canvas counts from the top.
constexpr double kPlateInsetX = 240;
constexpr double kPlateBottom = 38;
constexpr double kPlateHeight = 96;
constexpr double kPlateCornerRadius = 24;
// At a height of 1080 the plate spans y 946 to 1042, the headline baseline falls at 988 and the
// subline baseline at 1022, so both lie inside the plate.
constexpr double kHeadlineBaselineFromBottom = 92;
constexpr double kSublineBaselineFromBottom = 58;

void drawCentredLine(Canvas& canvas, const std::string& text, const char* fontName, double size, Color color,
                     double width, double baselineFromTop) {
  const TextLayout line(text, FontSpec::named(fontName, size));
  // The origin is the top of the layout, so the first baseline's offset is subtracted to land the
  // text on the requested baseline.
  const Point origin{width / 2 - line.size().width / 2, baselineFromTop - line.firstBaseline()};
  canvas.drawText(line, origin, color);
}

}  // namespace

VistrelTrailerActCaption trailerCaptionForAct(const std::vector<VistrelTrailerActCaption>& captions,
                                              std::size_t act) {
  if (act < captions.size()) return captions[act];
  return {kFallbackCaptionHeadline, kFallbackCaptionSubline};
}

std::optional<Bitmap> makeCaptionOverlay(std::int64_t width, std::int64_t height, const std::string& headline,
                                         const std::string& subline) {
  // Checked on the 64-bit values, before the casts to int below could cut an oversized number down
  // to a plausible one.
  if (width <= 0 || height <= 0 || width > Bitmap::kMaxSide || height > Bitmap::kMaxSide) return std::nullopt;
  Bitmap plate(static_cast<int>(width), static_cast<int>(height));
  if (plate.empty()) return std::nullopt;
  // Alpha stays 0 outside the plate; the trailer's blending relies on it to skip those pixels.
  plate.fill(Color::clear());
  Canvas canvas(plate, 1);
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);

  Path body;
  body.addRoundedRect({kPlateInsetX, h - kPlateBottom - kPlateHeight, w - 2 * kPlateInsetX, kPlateHeight},
                      kPlateCornerRadius, false);
  canvas.fill(body, Color::rgb(0.03, 0.05, 0.07, 0.8));
  canvas.stroke(body, Color::rgb(0.98, 0.82, 0.28, 0.86), StrokeStyle{2});

  drawCentredLine(canvas, headline, "AvenirNext-Heavy", 26, Color::rgb(1.0, 0.86, 0.32), w,
                  h - kHeadlineBaselineFromBottom);
  drawCentredLine(canvas, subline, "AvenirNext-DemiBold", 18, Color::rgb(0.72, 0.98, 0.86), w,
                  h - kSublineBaselineFromBottom);
  return plate;
}

}  // namespace VistrelSubmissionMediaForge
