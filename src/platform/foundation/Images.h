#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/Color.h"

namespace platform {

// A pixel buffer in 8-bit premultiplied BGRA, rows top first, no padding between rows: the layout
// Cairo draws into on little-endian machines, the one the GPU layer uploads and reads back, and the
// one the camera captures into, so a frame passes between them without a copy.
class BgraImage {
 public:
  // The largest side an image may have; larger requests give an empty image.
  static constexpr int kMaxSide = 16384;

  BgraImage() = default;
  BgraImage(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  int stride() const { return width_ * 4; }

  std::span<std::uint8_t> bytes() { return pixels_; }
  std::span<const std::uint8_t> bytes() const { return pixels_; }
  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }
  // The four bytes of the pixel at (x, y); the caller keeps the coordinates in range.
  std::uint8_t* at(int x, int y) { return pixels_.data() + offset(x, y); }
  const std::uint8_t* at(int x, int y) const { return pixels_.data() + offset(x, y); }

  // The pixel at (x, y) as straight-alpha sRGB; out-of-range coordinates give a clear colour.
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, Color color);
  void fill(Color color);

  // Straight-alpha RGBA bytes, for encoders and comparisons that want unpremultiplied values.
  std::vector<std::uint8_t> toStraightRgba() const;
  static BgraImage fromStraightRgba(int width, int height, std::span<const std::uint8_t> rgba);

 private:
  std::size_t offset(int x, int y) const { return (static_cast<std::size_t>(y) * width_ + x) * 4; }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// A one-channel 8-bit picture, rows top first and tightly packed: a person mask, 255 where the person is.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height

  GrayImage() = default;
  GrayImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

}  // namespace platform
