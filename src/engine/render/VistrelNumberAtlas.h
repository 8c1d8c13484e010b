#pragma once

#include "platform/canvas/Bitmap.h"

// The tile-number atlas: the numbers 1-100 in a 10 x 10 grid of 102.4-point cells on a 1024 x 1024
// transparent bitmap, number 1 in the top-left cell and 100 in the bottom-right. Each cell has a
// gold frame inset by 10 points; the numbers are dark brown, except 6 and 8 in red and 100 in gold.
// Drawn once on the CPU (premultiplied BGRA, rows top first, ready for a bgra8Unorm texture).
// A bitmap that cannot be made comes back empty; the caller then uploads a transparent atlas.
inline constexpr int kVistrelNumberAtlasSide = 1024;

platform::canvas::Bitmap vistrelDrawNumberAtlas();
