#pragma once

#include <string_view>
#include <vector>

#include "platform/canvas/Canvas.h"
#include "platform/canvas/Font.h"

// The system-symbol names the views use, drawn by our own icon set in code. Every name the game's
// views ask for is listed in one table in SystemSymbols.cpp; an unknown name draws a neutral
// placeholder (a dashed rounded square) so a missing icon is visible but harmless.
namespace platform::ui::symbols {

// Whether the table has an icon for the name.
bool isKnown(std::string_view name);
// Every name in the table, in table order.
std::vector<std::string_view> knownNames();
// Width of the icon's design grid relative to its height (24 units high).
double widthFactor(std::string_view name);
// The box an icon takes at a font size: 1.12 times the size high, as tall as a line of text, and
// widthFactor times that wide.
canvas::Size boxSize(std::string_view name, double fontSize);
// Draws the icon into `box` in `color`; heavier weights draw thicker strokes.
void draw(canvas::Canvas& canvas, std::string_view name, const canvas::Rect& box, canvas::Color color,
          canvas::FontWeight weight);

}  // namespace platform::ui::symbols
