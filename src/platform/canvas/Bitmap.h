#pragma once

#include "platform/canvas/Color.h"
#include "platform/foundation/Images.h"

namespace platform::canvas {

// Canvas drawing, PNG files and GPU read-back share the foundation's BGRA image.
using Bitmap = platform::BgraImage;

}  // namespace platform::canvas
