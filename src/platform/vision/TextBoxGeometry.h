#pragma once

// Rectangles in normalised image coordinates (0 to 1 on both axes, origin at the lower-left corner,
// as text observations report them) and the overlap measure the text critics share. Each critic
// applies its own threshold and its own rule for a vanishing union.

namespace platform::vision {

struct NormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double area() const { return width * height; }
  friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

struct BoxOverlap {
  // Area of the intersection; 0 when the rectangles only touch or are apart.
  double intersection = 0;
  // area(a) + area(b) - intersection, not floored.
  double unionArea = 0;
};

BoxOverlap overlapOf(const NormalizedRect& a, const NormalizedRect& b);

}  // namespace platform::vision
