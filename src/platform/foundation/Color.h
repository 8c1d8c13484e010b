#pragma once

#include <algorithm>
#include <cstdint>

namespace platform {

// An sRGB colour with straight (not premultiplied) alpha, every component 0-1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  friend bool operator==(const Color&, const Color&) = default;

  static constexpr Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  static constexpr Color rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, double a = 1) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
  }
  // The same colour with its alpha multiplied by `opacity`, as SwiftUI's `opacity(_:)` does.
  constexpr Color opacity(double opacity) const { return {red, green, blue, alpha * opacity}; }

  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
};

}  // namespace platform
