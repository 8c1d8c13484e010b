#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/canvas/Bitmap.h"
#include "platform/foundation/Result.h"

namespace platform::canvas {

// PNG files through libpng. Errors carry the domain "png".
enum class PngError { unreadable = 1, tooLarge = 2, writeFailed = 3 };

// Decodes any PNG colour type into a premultiplied BGRA bitmap. Images with a side above
// Bitmap::kMaxSide are refused before any pixel memory is allocated, and so is a file whose chunk
// lengths run past its end. Only the chunks that decide the pixels are read (header, palette,
// transparency, gamma, chromaticities, sRGB, significant bits, image data); text, profiles and
// the other ancillary chunks are passed over unread.
Result<Bitmap> decodePng(std::span<const std::uint8_t> bytes);
Result<Bitmap> readPng(const std::filesystem::path& path);

// What a PNG file's header says, without decoding its pixels.
struct PngHeader {
  int width = 0;
  int height = 0;
  // An alpha channel or a transparency chunk: some pixel may read back as not opaque.
  bool hasAlpha = false;
};
Result<PngHeader> readPngHeader(const std::filesystem::path& path);

// Encodes as 8-bit RGBA with straight alpha.
Result<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap);
// Encodes as 8-bit RGB without an alpha channel: the stored colour of every pixel is kept and its
// alpha dropped, so callers flatten translucent images onto a backdrop first.
Result<std::vector<std::uint8_t>> encodeOpaquePng(const Bitmap& bitmap);
// Writes atomically enough for test artifacts and tools: the file is written whole or not at all.
Result<void> writePng(const std::filesystem::path& path, const Bitmap& bitmap);
// The same for encodeOpaquePng: an RGB file, for images that have no transparency to keep.
Result<void> writeOpaquePng(const std::filesystem::path& path, const Bitmap& bitmap);

}  // namespace platform::canvas
