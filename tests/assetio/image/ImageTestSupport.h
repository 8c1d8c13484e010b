#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "assetio/image/RasterImage.h"

namespace image_test {

using PixelFunction = std::function<std::array<std::uint8_t, 4>(int x, int y)>;

// An image whose pixel (x, y) holds the four bytes `pixel` gives, in memory order.
inline RasterImage makeImage(int width, int height, const PixelFunction& pixel,
                             RasterPixelFormat format = RasterPixelFormat::rgba8,
                             RasterAlpha alpha = RasterAlpha::straight) {
  RasterImage image(width, height, format, alpha);
  for (int y = 0; y < height; ++y) {
    auto row = image.row(y);
    for (int x = 0; x < width; ++x) {
      const auto bytes = pixel(x, y);
      for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(x) * 4 + c] = bytes[c];
    }
  }
  return image;
}

// An opaque RGBA image of one colour.
inline RasterImage solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return makeImage(width, height, [=](int, int) { return std::array<std::uint8_t, 4>{r, g, b, 255}; });
}

// A small deterministic generator, so that noisy frames are the same on every run.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // A value in [low, high].
  std::uint8_t byteIn(int low, int high) {
    return static_cast<std::uint8_t>(low +
                                     static_cast<int>(next() % static_cast<std::uint32_t>(high - low + 1)));
  }

 private:
  std::uint32_t state_;
};

// Opaque grey noise with every value in [low, high].
inline RasterImage greyNoise(int width, int height, int low, int high, std::uint32_t seed = 7) {
  Lcg random(seed);
  return makeImage(width, height, [&](int, int) {
    const std::uint8_t v = random.byteIn(low, high);
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
}

}  // namespace image_test
