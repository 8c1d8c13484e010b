#include "platform/canvas/Png.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/foundation/Files.h"

namespace platform::canvas {
namespace {

Error pngError(PngError code, std::string message) {
  return makeError("png", static_cast<int>(code), std::move(message));
}

// The largest PNG file this reader accepts; larger files are refused unread.
constexpr std::uint64_t kMaxPngFileBytes = 512ull * 1024 * 1024;
// The most pixels a decoded PNG may have (a 256 MiB buffer).
constexpr std::uint64_t kMaxPngPixels = 64ull * 1024 * 1024;

// The chunks that decide the pixels the simplified reader makes. libpng allocates a chunk's declared
// length before reading it and inflates compressed text and profiles without a bound, so a file of
// a few bytes could ask for gigabytes; every other chunk is left out before libpng sees the stream.
constexpr std::array<std::string_view, 9> kPixelChunks = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM",
                                                          "sRGB", "sBIT", "IDAT", "IEND"};

// PNG stores its integers most significant byte first, so 00 00 01 00 reads as 256. Four bytes
// must be readable at `p`; the framing check in pixelChunksOnly ensures that.
std::uint32_t bigEndianU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The signature and the pixel chunks of `bytes`, up to IEND; the reason when a chunk's length is
// out of the format's range or runs past the end of the data.
Result<std::vector<std::uint8_t>> pixelChunksOnly(std::span<const std::uint8_t> bytes) {
  using R = Result<std::vector<std::uint8_t>>;
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The size is tested first so that memcmp never reads past a shorter input.
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
    return R::failure(pngError(PngError::unreadable, "not a readable PNG: no PNG signature"));
  std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + sizeof kSignature);
  std::uint64_t at = sizeof kSignature;
  // Here `at` is the start of a chunk and never exceeds the size, so the subtractions below cannot
  // wrap. An IHDR chunk of 13 bytes at offset 8 takes 13 + 12 = 25 bytes and moves `at` to 33.
  while (at < bytes.size()) {
    constexpr std::uint64_t kFraming = 12;  // length, type and CRC
    if (bytes.size() - at < kFraming)
      return R::failure(pngError(PngError::unreadable, "not a readable PNG: a chunk is cut short"));
    const std::uint64_t length = bigEndianU32(bytes.data() + at);
    // The length is compared with the bytes left after the framing, rather than added to `at`, so
    // a huge declared length is refused before anything is copied.
    if (length > 0x7FFFFFFFu || length > bytes.size() - at - kFraming)
      return R::failure(pngError(PngError::unreadable, "not a readable PNG: a chunk runs past the end"));
    const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    // A kept chunk is copied whole, with its length, type and CRC unchanged, so the output is
    // still a well-formed chunk sequence.
    if (std::find(kPixelChunks.begin(), kPixelChunks.end(), type) != kPixelChunks.end())
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + kFraming + length));
    at += kFraming + length;
    // Bytes after IEND are left out. Data that ends on a chunk boundary without an IEND is not an
    // error here; libpng judges the filtered stream.
    if (type == "IEND") break;
  }
  return R::success(std::move(out));
}

}  // namespace

Result<Bitmap> decodePng(std::span<const std::uint8_t> input) {
  const auto stream = GLOAM_TRY(pixelChunksOnly(input));
  const std::vector<std::uint8_t>& bytes = stream;
  png_image image;
  // The simplified API expects a zeroed structure with the version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    std::string message = std::string("not a readable PNG: ") + image.message;
    png_image_free(&image);
    return Result<Bitmap>::failure(pngError(PngError::unreadable, message));
  }
  // The header alone has been parsed at this point, so the limits apply before the pixel buffer
  // exists. The product is taken in 64 bits because two 32-bit sides could wrap; 8192 by 8192 is
  // exactly the pixel limit and passes that test.
  if (image.width == 0 || image.height == 0 || image.width > Bitmap::kMaxSide ||
      image.height > Bitmap::kMaxSide || std::uint64_t{image.width} * image.height > kMaxPngPixels) {
    png_image_free(&image);
    return Result<Bitmap>::failure(pngError(PngError::tooLarge, "PNG dimensions out of range"));
  }
  // Beginning the read set this field to the file's own format. Overwriting it makes libpng
  // convert palette, grey and 16-bit images to four 8-bit channels with straight alpha.
  image.format = PNG_FORMAT_RGBA;
  const std::uint64_t stride = std::uint64_t{image.width} * 4;
  std::vector<std::uint8_t> rgba(stride * image.height);
  // No background is needed because the output keeps its alpha, and no colour map because it is
  // not indexed. libpng releases its own read state when this call ends, so the success path has
  // nothing left to free.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), static_cast<png_int_32>(stride), nullptr)) {
    std::string message = std::string("corrupt PNG: ") + image.message;
    png_image_free(&image);
    return Result<Bitmap>::failure(pngError(PngError::unreadable, message));
  }
  return Result<Bitmap>::success(
      Bitmap::fromStraightRgba(static_cast<int>(image.width), static_cast<int>(image.height), rgba));
}

Result<Bitmap> readPng(const std::filesystem::path& path) {
  // Through the file helper, which refuses a FIFO or device in the image's place instead of
  // blocking on it.
  auto bytes = platform::readFile(path, kMaxPngFileBytes);
  if (!bytes) {
    // EFBIG from the file helper becomes tooLarge, so callers see the same code for an oversized
    // file as for oversized dimensions. Other failures keep the helper's message.
    const bool tooLarge = bytes.error().code == EFBIG;
    return Result<Bitmap>::failure(pngError(tooLarge ? PngError::tooLarge : PngError::unreadable,
                                            tooLarge ? "PNG file too large" : bytes.error().message));
  }
  return decodePng(bytes.value());
}

Result<PngHeader> readPngHeader(const std::filesystem::path& path) {
  // Through the file helper and the chunk filter, as a whole read is: libpng's own file reading
  // would block on a FIFO, and it reads every chunk before the image data.
  auto bytes = platform::readFile(path, kMaxPngFileBytes);
  if (!bytes) return Result<PngHeader>::failure(pngError(PngError::unreadable, bytes.error().message));
  const auto stream = pixelChunksOnly(bytes.value());
  if (!stream) {
    return Result<PngHeader>::failure(
        pngError(PngError::unreadable, path.string() + ": " + stream.error().message));
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, stream.value().data(), stream.value().size())) {
    std::string message = "not a readable PNG: " + path.string() + ": " + image.message;
    png_image_free(&image);
    return Result<PngHeader>::failure(pngError(PngError::unreadable, message));
  }
  // A side over the limit is reported as kMaxSide + 1, which fits an int and still compares as too
  // large.
  PngHeader header{static_cast<int>(std::min<png_uint_32>(image.width, Bitmap::kMaxSide + 1)),
                   static_cast<int>(std::min<png_uint_32>(image.height, Bitmap::kMaxSide + 1)),
                   (image.format & PNG_FORMAT_FLAG_ALPHA) != 0};
  // The read is begun but never finished here, so libpng's state has to be released by hand.
  png_image_free(&image);
  return Result<PngHeader>::success(header);
}

Result<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap) {
  using R = Result<std::vector<std::uint8_t>>;
  if (bitmap.empty()) return R::failure(pngError(PngError::writeFailed, "empty bitmap"));
  const std::vector<std::uint8_t> rgba = bitmap.toStraightRgba();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width());
  image.height = static_cast<png_uint_32>(bitmap.height());
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and sets `size` to the bytes needed. The second call
  // then fills a buffer of that size, so the image is compressed twice.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), bitmap.stride(), nullptr)) {
    return R::failure(pngError(PngError::writeFailed, std::string("PNG encode failed: ") + image.message));
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), bitmap.stride(), nullptr)) {
    return R::failure(pngError(PngError::writeFailed, std::string("PNG encode failed: ") + image.message));
  }
  // The second call sets `size` to the bytes it wrote, and the vector is cut to match.
  out.resize(size);
  return R::success(std::move(out));
}

// Reorders the stored BGRA bytes to RGB without undoing the premultiplication. A half-transparent
// white pixel, stored as about 128 in each colour, therefore comes out mid grey.
Result<std::vector<std::uint8_t>> encodeOpaquePng(const Bitmap& bitmap) {
  using R = Result<std::vector<std::uint8_t>>;
  if (bitmap.empty()) return R::failure(pngError(PngError::writeFailed, "empty bitmap"));
  const std::uint64_t pixels = std::uint64_t(bitmap.width()) * std::uint64_t(bitmap.height());
  std::vector<std::uint8_t> rgb(pixels * 3);
  const std::uint8_t* src = bitmap.data();
  // The bitmap is walked as one run of pixels, which relies on rows of width * 4 bytes with no
  // padding. Bytes 10, 20, 30, 255 become 30, 20, 10.
  for (std::uint64_t i = 0; i < pixels; ++i) {
    rgb[i * 3 + 0] = src[i * 4 + 2];
    rgb[i * 3 + 1] = src[i * 4 + 1];
    rgb[i * 3 + 2] = src[i * 4 + 0];
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width());
  image.height = static_cast<png_uint_32>(bitmap.height());
  image.format = PNG_FORMAT_RGB;
  // libpng counts the row stride in components, which equals bytes for 8-bit channels: three per
  // pixel here.
  const auto stride = static_cast<png_int_32>(bitmap.width() * 3);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr)) {
    return R::failure(pngError(PngError::writeFailed, std::string("PNG encode failed: ") + image.message));
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), stride, nullptr)) {
    return R::failure(pngError(PngError::writeFailed, std::string("PNG encode failed: ") + image.message));
  }
  out.resize(size);
  return R::success(std::move(out));
}

namespace {

Result<void> writeEncoded(const std::filesystem::path& path, const std::vector<std::uint8_t>& encoded) {
  // A temporary of its own per writer, so two programs saving one picture never mix their bytes.
  if (auto written = platform::writeFileAtomically(path, encoded); !written)
    return Result<void>::failure(
        pngError(PngError::writeFailed, "cannot write " + path.string() + ": " + written.error().message));
  return Result<void>::success();
}

}  // namespace

Result<void> writePng(const std::filesystem::path& path, const Bitmap& bitmap) {
  return writeEncoded(path, GLOAM_TRY(encodePng(bitmap)));
}

Result<void> writeOpaquePng(const std::filesystem::path& path, const Bitmap& bitmap) {
  return writeEncoded(path, GLOAM_TRY(encodeOpaquePng(bitmap)));
}

}  // namespace platform::canvas
