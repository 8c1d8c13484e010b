/*
 * Measures how far two axis-aligned rectangles overlap, as an intersection area and a union area.
 */
#include "platform/vision/TextBoxGeometry.h"

#include <algorithm>

namespace platform::vision {

BoxOverlap overlapOf(const NormalizedRect& a, const NormalizedRect& b) {
  // Without the clamp to 0, two negative extents would multiply to a positive area.
  const double ix = std::max(0.0, std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x));
  const double iy = std::max(0.0, std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y));
  BoxOverlap overlap;
  overlap.intersection = ix * iy;
  overlap.unionArea = a.area() + b.area() - overlap.intersection;
  return overlap;
}

}  // namespace platform::vision
