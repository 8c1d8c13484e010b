#pragma once

// Where lines of text are in a picture, whether or not they can be read: a connected-component
// detector that finds glyph-shaped strokes of either polarity and chains them into lines. It gives
// the text critics' geometry rules (overlap, frame edge, clutter) boxes for text the recogniser
// reads badly or not at all: text drawn across other text, dim text beside bright text.
//
// Glyphs are strokes that stand out from their surroundings by a few grey levels (a top-hat, so a
// dim line is found beside a bright one), thin for their height (solid blobs such as floor tiles
// are not glyphs) and of text size. A line is a left-to-right chain of glyphs of similar height
// that share a baseline or a top line; text drawn over other text at another height or size makes
// its own line, so overlapping texts give overlapping boxes.
//
// Stateless and reentrant; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace platform::vision {

struct TextLineBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels, origin top left, right/bottom exclusive
  bool brightText = false;                       // lighter than its surroundings
  int glyphCount = 0;
  // Grey levels between the glyphs' strokes and what lies around them, 0..255.
  int strokeContrast = 0;
  // The tallest glyph's height over the lowest one's: under 1.5 for a line of type (capitals,
  // lower case, ascenders and descenders), more for a chain of scene shapes.
  double heightSpread = 1;
};

// `grey` holds width * height 8-bit levels, rows top first. Lines in reading order (top to bottom,
// then left to right).
std::vector<TextLineBox> detectTextLines(std::span<const std::uint8_t> grey, int width, int height);

}  // namespace platform::vision
