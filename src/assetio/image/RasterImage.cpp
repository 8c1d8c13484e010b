#include "assetio/image/RasterImage.h"

#include <algorithm>
#include <utility>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/Files.h"

namespace {

// Larger PNG files are refused unread; the decoder's own pixel limit is far below what this
// many compressed bytes could describe.
constexpr std::uint64_t kMaxPngFileBytes = std::uint64_t{512} << 20;

bool sidesInRange(int width, int height) {
  return width >= 1 && height >= 1 && width <= RasterImage::kMaxSide && height <= RasterImage::kMaxSide;
}

// Divides with rounding to the nearest value: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
// channel larger than its alpha would exceed 255 and is capped. Alpha 0 has no colour to recover
// and would divide by zero, so it gives 0.
std::uint8_t unpremultiplyChannel(std::uint8_t value, std::uint8_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(std::min(255, (value * 255 + alpha / 2) / alpha));
}

}  // namespace

RasterImage::RasterImage(int width, int height, RasterPixelFormat format, RasterAlpha alpha)
    : format_(format), alpha_(alpha) {
  // Sides out of range leave the image without size or pixels, though format and alpha are already
  // set. Nothing is thrown.
  if (!sidesInRange(width, height)) return;
  width_ = width;
  height_ = height;
  bytesPerRow_ = std::int64_t{width} * 4;
  bytes_.assign(static_cast<std::size_t>(bytesPerRow_) * static_cast<std::size_t>(height), 0);
}

std::optional<RasterImage> RasterImage::fromBytes(int width, int height, std::int64_t bytesPerRow,
                                                  RasterPixelFormat format, RasterAlpha alpha,
                                                  std::vector<std::uint8_t> bytes) {
  if (!sidesInRange(width, height)) return std::nullopt;
  const std::int64_t rowBytes = std::int64_t{width} * 4;
  // Padded rows are limited to a few pixels' worth per row, so that the arithmetic below stays
  // far from overflow whatever a caller passes.
  if (bytesPerRow < rowBytes || bytesPerRow > rowBytes + (std::int64_t{1} << 20)) return std::nullopt;
  // The last row needs no padding. With width 2, height 3 and 12 bytes per row this asks for 12 *
  // 2 + 8 = 32 bytes, not 36. A longer buffer is accepted and kept whole.
  const std::uint64_t needed =
      static_cast<std::uint64_t>(bytesPerRow) * static_cast<std::uint64_t>(height - 1) +
      static_cast<std::uint64_t>(rowBytes);
  if (static_cast<std::uint64_t>(bytes.size()) < needed) return std::nullopt;
  RasterImage image;
  image.width_ = width;
  image.height_ = height;
  image.bytesPerRow_ = bytesPerRow;
  image.format_ = format;
  image.alpha_ = alpha;
  image.bytes_ = std::move(bytes);
  return image;
}

// Gives the pixels of one row without its padding. The caller must keep y within 0 to height - 1,
// as it is not checked here. The span points into the image's own bytes and is valid only as long
// as they are.
std::span<const std::uint8_t> RasterImage::row(int y) const {
  return std::span<const std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(y) * bytesPerRow_,
                                                       static_cast<std::size_t>(width_) * 4);
}

std::span<std::uint8_t> RasterImage::row(int y) {
  return std::span<std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(y) * bytesPerRow_,
                                                 static_cast<std::size_t>(width_) * 4);
}

RasterImage RasterImage::converted(RasterPixelFormat format, RasterAlpha alpha) const {
  if (empty()) return RasterImage();
  // The new image has rows of exactly width * 4 bytes, so padding in the source is dropped even
  // when format and alpha stay the same.
  RasterImage out(width_, height_, format, alpha);
  // Ignored alpha is left out although source and target agree, because its fourth byte must still
  // be set to 255 on the other path.
  const bool swapOnly = alpha == alpha_ && alpha != RasterAlpha::ignored;
  for (int y = 0; y < height_; ++y) {
    const std::span<const std::uint8_t> source = row(y);
    std::span<std::uint8_t> target = out.row(y);
    for (int x = 0; x < width_; ++x) {
      const std::size_t i = static_cast<std::size_t>(x) * 4;
      std::array<std::uint8_t, 4> rgba;
      if (swapOnly) {
        // Same alpha meaning: only the byte order changes, so nothing is rounded.
        rgba = format_ == RasterPixelFormat::rgba8
                   ? std::array<std::uint8_t, 4>{source[i], source[i + 1], source[i + 2], source[i + 3]}
                   : std::array<std::uint8_t, 4>{source[i + 2], source[i + 1], source[i], source[i + 3]};
      } else {
        // Premultiplied RGBA is the common form between alpha meanings. Going on to straight alpha
        // divides the colours back, and 8-bit rounding can cost low-alpha pixels some precision.
        rgba = premultipliedRgbaAt(x, y);
        if (alpha == RasterAlpha::straight) {
          for (int c = 0; c < 3; ++c) rgba[c] = unpremultiplyChannel(rgba[c], rgba[3]);
        } else if (alpha == RasterAlpha::ignored) {
          // The colours stay multiplied, so the opaque result looks like the image laid over
          // black.
          rgba[3] = 255;
        }
      }
      if (format == RasterPixelFormat::rgba8) {
        std::copy(rgba.begin(), rgba.end(), target.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        // BGRA order: red goes to the third byte and blue to the first, while green and alpha keep
        // their places.
        target[i] = rgba[2];
        target[i + 1] = rgba[1];
        target[i + 2] = rgba[0];
        target[i + 3] = rgba[3];
      }
    }
  }
  return out;
}

// Returns the pixels as one run of width * height * 4 bytes, top row first and without padding. An
// empty image gives an empty vector.
std::vector<std::uint8_t> RasterImage::premultipliedRgbaBytes() const {
  std::vector<std::uint8_t> rgba;
  if (empty()) return rgba;
  const RasterImage packed = converted(RasterPixelFormat::rgba8, RasterAlpha::premultiplied);
  rgba.reserve(std::size_t(width_) * std::size_t(height_) * 4);
  for (int y = 0; y < height_; ++y) {
    const auto pixels = packed.row(y);
    rgba.insert(rgba.end(), pixels.begin(), pixels.end());
  }
  return rgba;
}

platform::Result<RasterImage> decodePngImage(std::span<const std::uint8_t> bytes) {
  using R = platform::Result<RasterImage>;
  auto bitmap = GLOAM_TRY(platform::canvas::decodePng(bytes));
  const platform::canvas::Bitmap& pixels = bitmap;
  // The bitmap's stride is passed along, so padded rows are taken over as they are, and the bytes
  // are copied because the bitmap goes away on return.
  auto image = RasterImage::fromBytes(
      pixels.width(), pixels.height(), pixels.stride(), RasterPixelFormat::bgra8, RasterAlpha::premultiplied,
      std::vector<std::uint8_t>(pixels.bytes().begin(), pixels.bytes().end()));
  if (!image) {
    return R::failure(platform::makeError("png", static_cast<int>(platform::canvas::PngError::tooLarge),
                                          "PNG dimensions out of range"));
  }
  return R::success(std::move(*image));
}

platform::Result<RasterImage> readPngImage(const std::filesystem::path& path) {
  // A read error, including a file over the limit, is returned unchanged and nothing is decoded.
  auto bytes = GLOAM_TRY(platform::readFile(path, kMaxPngFileBytes));
  return decodePngImage(bytes);
}

namespace {

platform::Result<std::vector<std::uint8_t>> encodeWith(
    const RasterImage& image,
    platform::Result<std::vector<std::uint8_t>> (*encode)(const platform::canvas::Bitmap&)) {
  using R = platform::Result<std::vector<std::uint8_t>>;
  if (image.empty()) {
    return R::failure(platform::makeError("png", static_cast<int>(platform::canvas::PngError::writeFailed),
                                          "cannot encode an empty image"));
  }
  // The canvas codec takes premultiplied BGRA; other layouts are converted first.
  std::optional<RasterImage> converted;
  const RasterImage* source = &image;
  if (image.format() != RasterPixelFormat::bgra8 || image.alpha() != RasterAlpha::premultiplied) {
    converted = image.converted(RasterPixelFormat::bgra8, RasterAlpha::premultiplied);
    source = &*converted;
  }
  platform::canvas::Bitmap bitmap(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const std::span<const std::uint8_t> pixels = source->row(y);
    std::copy(pixels.begin(), pixels.end(),
              bitmap.bytes().begin() + static_cast<std::ptrdiff_t>(y) * bitmap.stride());
  }
  return encode(bitmap);
}

}  // namespace

platform::Result<std::vector<std::uint8_t>> encodePngImage(const RasterImage& image) {
  return encodeWith(image, platform::canvas::encodePng);
}

bool isOpaque(const RasterImage& image) {
  if (image.alpha() == RasterAlpha::ignored) return true;
  for (int y = 0; y < image.height(); ++y) {
    const std::span<const std::uint8_t> row = image.row(y);
    for (std::size_t i = 3; i < row.size(); i += 4) {
      if (row[i] != 255) return false;
    }
  }
  return true;
}

platform::Result<void> writePngImageAsItIs(const std::filesystem::path& path, const RasterImage& image) {
  // Opaque pixels read the same premultiplied or not, so dropping their alpha keeps the colours.
  auto encoded = GLOAM_TRY(
      encodeWith(image, isOpaque(image) ? platform::canvas::encodeOpaquePng : platform::canvas::encodePng));
  return platform::writeFileAtomically(path, encoded);
}

platform::Result<void> writePngImage(const std::filesystem::path& path, const RasterImage& image) {
  // Encoding comes first, so an image that cannot be encoded leaves a file already at the path
  // untouched.
  auto encoded = GLOAM_TRY(encodePngImage(image));
  return platform::writeFileAtomically(path, encoded);
}
