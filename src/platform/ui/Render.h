#pragma once

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Canvas.h"
#include "platform/ui/Layout.h"

namespace platform::ui {

struct RenderOptions {
  // The button box being pressed, drawn dimmed as the plain button style does; -1 for none.
  int pressedBox = -1;
};

// Paints a laid-out tree with Cairo; the canvas's scale maps points to pixels.
void paintLayout(const LayoutTree& tree, canvas::Canvas& canvas, const RenderOptions& options = {});

// Lays `view` out in `size` points and paints it into a new bitmap of size * scale pixels over
// `background` (transparent by default, for compositing over the 3D frame).
canvas::Bitmap renderOffscreen(const View& view, Size size, double scale, Color background = Color::clear());

}  // namespace platform::ui
