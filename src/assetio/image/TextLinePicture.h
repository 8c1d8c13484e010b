#pragma once

// Pictures of a few lines of text over a flat colour, drawn the way CoreGraphics tools draw them:
// each line at a text position given in the picture's own coordinates, origin at the bottom left,
// the position being the start of the line's baseline. The text critics draw their trap labels so.

#include <string>
#include <vector>

#include "assetio/image/RasterImage.h"
#include "platform/canvas/Color.h"

struct TextLinePictureLine {
  std::string text;
  std::string fontName;  // PostScript-style name, e.g. "HelveticaNeue-Bold"
  double pointSize = 12;
  platform::canvas::Color color = platform::canvas::Color::white();
  double x = 0;         // baseline start, from the left edge
  double baseline = 0;  // from the bottom edge
};

// A width x height picture (BGRA, premultiplied alpha) filled with `background` and the lines
// drawn over it at one pixel per point; empty when a side is out of range.
RasterImage drawTextLinePicture(int width, int height, platform::canvas::Color background,
                                const std::vector<TextLinePictureLine>& lines);
