#include "platform/foundation/Images.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

std::uint8_t toByte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}

std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
  if (a == 0) return 0;
  return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
}

}  // namespace

BgraImage::BgraImage(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

Color BgraImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
  const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
  const std::uint8_t a = p[3];
  return Color::rgb8(unpremultiply(p[2], a), unpremultiply(p[1], a), unpremultiply(p[0], a), a / 255.0);
}

void BgraImage::setPixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
  const std::uint8_t a = toByte(color.alpha);
  p[0] = premultiply(toByte(color.blue), a);
  p[1] = premultiply(toByte(color.green), a);
  p[2] = premultiply(toByte(color.red), a);
  p[3] = a;
}

void BgraImage::fill(Color color) {
  if (empty()) return;
  setPixel(0, 0, color);
  for (std::size_t i = 4; i < pixels_.size(); i += 4) {
    for (int c = 0; c < 4; ++c) pixels_[i + c] = pixels_[c];
  }
}

std::vector<std::uint8_t> BgraImage::toStraightRgba() const {
  std::vector<std::uint8_t> out(pixels_.size());
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    const std::uint8_t a = pixels_[i + 3];
    out[i + 0] = unpremultiply(pixels_[i + 2], a);
    out[i + 1] = unpremultiply(pixels_[i + 1], a);
    out[i + 2] = unpremultiply(pixels_[i + 0], a);
    out[i + 3] = a;
  }
  return out;
}

BgraImage BgraImage::fromStraightRgba(int width, int height, std::span<const std::uint8_t> rgba) {
  BgraImage bitmap(width, height);
  if (bitmap.empty() || rgba.size() < bitmap.pixels_.size()) return BgraImage();
  for (std::size_t i = 0; i < bitmap.pixels_.size(); i += 4) {
    const std::uint8_t a = rgba[i + 3];
    bitmap.pixels_[i + 0] = premultiply(rgba[i + 2], a);
    bitmap.pixels_[i + 1] = premultiply(rgba[i + 1], a);
    bitmap.pixels_[i + 2] = premultiply(rgba[i + 0], a);
    bitmap.pixels_[i + 3] = a;
  }
  return bitmap;
}

}  // namespace platform
