#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/Result.h"

// Byte order of one 4-byte pixel in memory.
enum class RasterPixelFormat { rgba8, bgra8 };

// What the fourth byte of a pixel means. `ignored` is an opaque image whose fourth byte is padding
// (the renderer's B, G, R, X read-back), so it is treated as 255 whatever it holds.
enum class RasterAlpha { premultiplied, straight, ignored };

// An 8-bit, 4-bytes-per-pixel image with rows top first, the tools' stand-in for a CoreGraphics
// image: frames read back from the renderer, PNGs read from disk, pictures the tools write. Rows
// may be padded (bytesPerRow at least width * 4). The image owns its bytes and is a plain value.
class RasterImage {
 public:
  // The largest side an image may have; larger requests give an empty image.
  static constexpr int kMaxSide = 16384;

  RasterImage() = default;
  // A zero-filled image with tightly packed rows; empty when a side is not in 1..kMaxSide.
  RasterImage(int width, int height, RasterPixelFormat format, RasterAlpha alpha);

  // Takes over existing pixel bytes. Nothing when a side is not in 1..kMaxSide, bytesPerRow is
  // below width * 4, or the bytes are fewer than the rows need (the last row may be unpadded).
  static std::optional<RasterImage> fromBytes(int width, int height, std::int64_t bytesPerRow,
                                              RasterPixelFormat format, RasterAlpha alpha,
                                              std::vector<std::uint8_t> bytes);

  int width() const { return width_; }
  int height() const { return height_; }
  std::int64_t bytesPerRow() const { return bytesPerRow_; }
  RasterPixelFormat format() const { return format_; }
  RasterAlpha alpha() const { return alpha_; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::span<std::uint8_t> bytes() { return bytes_; }
  // The width * 4 pixel bytes of row y (without its padding); y must be in range.
  std::span<const std::uint8_t> row(int y) const;
  std::span<std::uint8_t> row(int y);

  // Pixel (x, y) as it would land in an RGBA bitmap with premultiplied alpha drawn over
  // transparent black: R, G, B, A. x and y must be in range.
  std::array<std::uint8_t, 4> premultipliedRgbaAt(int x, int y) const {
    const std::uint8_t* p =
        bytes_.data() + static_cast<std::size_t>(y) * bytesPerRow_ + static_cast<std::size_t>(x) * 4;
    std::array<std::uint8_t, 4> rgba = format_ == RasterPixelFormat::rgba8
                                           ? std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}
                                           : std::array<std::uint8_t, 4>{p[2], p[1], p[0], p[3]};
    if (alpha_ == RasterAlpha::ignored) {
      rgba[3] = 255;
    } else if (alpha_ == RasterAlpha::straight) {
      for (int c = 0; c < 3; ++c) rgba[c] = premultiplyChannel(rgba[c], rgba[3]);
    }
    return rgba;
  }

  // The same picture in another layout, with tightly packed rows. Converting to `ignored` drops
  // the alpha (colours stay as stored); from `ignored`, every pixel is opaque.
  RasterImage converted(RasterPixelFormat format, RasterAlpha alpha) const;
  // The pixels as tightly packed R, G, B, A bytes with premultiplied alpha, rows top first: the
  // image drawn into an RGBA bitmap over transparent black. Empty for an empty image.
  std::vector<std::uint8_t> premultipliedRgbaBytes() const;

  static std::uint8_t premultiplyChannel(std::uint8_t value, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((value * alpha + 127) / 255);
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::int64_t bytesPerRow_ = 0;
  RasterPixelFormat format_ = RasterPixelFormat::rgba8;
  RasterAlpha alpha_ = RasterAlpha::premultiplied;
  std::vector<std::uint8_t> bytes_;
};

// PNG files, through the canvas layer's libpng codec. Decoding accepts every PNG colour type and
// gives a BGRA image with premultiplied alpha (as CoreGraphics decodes); encoding writes 8-bit RGBA
// with straight alpha. Opaque pixels round-trip exactly; a translucent pixel's colour is kept to
// the precision its premultiplied 8-bit form allows. Errors have the domain "png" (see
// platform/canvas/Png.h) or "files".
platform::Result<RasterImage> decodePngImage(std::span<const std::uint8_t> bytes);
platform::Result<RasterImage> readPngImage(const std::filesystem::path& path);
platform::Result<std::vector<std::uint8_t>> encodePngImage(const RasterImage& image);
// Encodes, then replaces the file atomically (the folder must exist).
platform::Result<void> writePngImage(const std::filesystem::path& path, const RasterImage& image);
// Whether every pixel is opaque (always, for an image whose alpha is `ignored`).
bool isOpaque(const RasterImage& image);
// The pixels as they are, in the PNG layout that carries them: 8-bit RGB without an alpha channel
// (colour type 2) for an opaque image, RGBA otherwise. Replaces the file atomically.
platform::Result<void> writePngImageAsItIs(const std::filesystem::path& path, const RasterImage& image);
