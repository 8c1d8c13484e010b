#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/canvas/Color.h"

namespace platform::canvas {

// A pixel buffer in 8-bit premultiplied BGRA, rows top first, no padding between rows: the layout
// Cairo draws into on little-endian machines and the one the GPU layer uploads and reads back.
class Bitmap {
 public:
  // The largest side a bitmap may have; larger requests give an empty bitmap.
  static constexpr int kMaxSide = 16384;

  Bitmap() = default;
  Bitmap(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  int stride() const { return width_ * 4; }

  std::span<std::uint8_t> bytes() { return pixels_; }
  std::span<const std::uint8_t> bytes() const { return pixels_; }
  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }

  // The pixel at (x, y) as straight-alpha sRGB; out-of-range coordinates give a clear colour.
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, Color color);
  void fill(Color color);

  // Straight-alpha RGBA bytes, for encoders and comparisons that want unpremultiplied values.
  std::vector<std::uint8_t> toStraightRgba() const;
  static Bitmap fromStraightRgba(int width, int height, std::span<const std::uint8_t> rgba);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace platform::canvas
