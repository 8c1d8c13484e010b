#pragma once

// Private to the canvas: the shaped Pango layout behind a TextLayout.

#include <pango/pango.h>

#include <string>

#include "platform/canvas/TextLayout.h"

namespace platform::canvas {

struct TextLayout::Impl {
  std::string text;
  FontSpec font;
  PangoLayout* layout = nullptr;
  ~Impl();
};

}  // namespace platform::canvas
