#pragma once

// Pictures drawn with the canvas layer for the recognizer and feature-print tests.

#include <string>
#include <vector>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Canvas.h"
#include "platform/canvas/TextLayout.h"
#include "platform/vision/TextRecognizer.h"

namespace visiontest {

struct Label {
  std::string text;
  double x = 0;  // left edge, points from the left
  double y = 0;  // top edge, points from the top
  double size = 32;
  platform::canvas::Color color = platform::canvas::Color::white();
};

inline platform::canvas::Bitmap drawLabels(int width, int height, platform::canvas::Color background,
                                           const std::vector<Label>& labels) {
  platform::canvas::Bitmap bitmap(width, height);
  platform::canvas::Canvas canvas(bitmap, 1.0);
  canvas.clear(background);
  for (const Label& label : labels) {
    const platform::canvas::TextLayout layout(
        label.text, platform::canvas::FontSpec::named("HelveticaNeue-Bold", label.size));
    canvas.drawText(layout, {label.x, label.y}, label.color);
  }
  return bitmap;
}

// The bitmap's bytes as RGBA (it stores BGRA).
inline std::vector<std::uint8_t> rgbaOf(const platform::canvas::Bitmap& bitmap) {
  std::vector<std::uint8_t> rgba(bitmap.bytes().begin(), bitmap.bytes().end());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

inline platform::vision::RgbaPixels pixelsOf(const platform::canvas::Bitmap& bitmap,
                                             const std::vector<std::uint8_t>& rgba) {
  return {bitmap.width(), bitmap.height(), rgba};
}

}  // namespace visiontest
