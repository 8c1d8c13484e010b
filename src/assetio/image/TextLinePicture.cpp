/*
 * Draws text lines into a canvas bitmap and hands the pixels back as a RasterImage. The bitmap is
 * filled with the background first, each line is laid out and drawn in list order, and the
 * finished bytes are then copied out.
 */
#include "assetio/image/TextLinePicture.h"

#include <algorithm>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Canvas.h"
#include "platform/canvas/Font.h"
#include "platform/canvas/TextLayout.h"

RasterImage drawTextLinePicture(int width, int height, platform::canvas::Color background,
                                const std::vector<TextLinePictureLine>& lines) {
  platform::canvas::Bitmap bitmap(width, height);
  if (bitmap.empty()) return RasterImage();
  {
    // The inner scope ends the canvas's life before the bitmap's bytes are read below.
    platform::canvas::Canvas canvas(bitmap, 1.0);
    canvas.clear(background);
    for (const TextLinePictureLine& line : lines) {
      // With height 240 and baseline 110, the layout's top is 130 minus its first baseline.
      const platform::canvas::TextLayout layout(
          line.text, platform::canvas::FontSpec::named(line.fontName, line.pointSize));
      // The canvas places a layout by its top-left corner, with y growing downwards.
      const double top = double(height) - line.baseline - layout.firstBaseline();
      canvas.drawText(layout, {line.x, top}, line.color);
    }
  }
  // The bitmap's own stride is passed on, so padded rows stay aligned.
  auto image = RasterImage::fromBytes(
      width, height, bitmap.stride(), RasterPixelFormat::bgra8, RasterAlpha::premultiplied,
      std::vector<std::uint8_t>(bitmap.bytes().begin(), bitmap.bytes().end()));
  return image ? std::move(*image) : RasterImage();
}
