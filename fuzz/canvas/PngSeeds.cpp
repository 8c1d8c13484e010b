#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SeedWriter.h"

// Usage: seeds_png_decode FOLDER. Writes small PNGs in the colour types and depths libpng's
// simplified writer makes (grey, grey with alpha, RGB, RGBA, palette, 16-bit), so the fuzzer starts
// past the signature and the header chunk.
namespace {

bool writeSeed(const std::filesystem::path& path, png_uint_32 format, png_uint_32 width, png_uint_32 height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  const std::size_t bytes = PNG_IMAGE_SIZE(image);
  std::vector<std::uint8_t> pixels(bytes);
  std::uint32_t state = 2026 + format;
  for (std::size_t i = 0; i < bytes; ++i) {
    // Smooth ramps with a little noise: both the filters and the palette have something to do.
    state = state * 1664525u + 1013904223u;
    pixels[i] = static_cast<std::uint8_t>((i * 7) / 3 + ((state >> 29) & 3));
  }
  std::vector<std::uint8_t> colormap(256 * 4);
  for (std::size_t i = 0; i < colormap.size(); ++i) colormap[i] = static_cast<std::uint8_t>(i * 5);
  png_alloc_size_t size = 0;
  const bool usesMap = (format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  if (usesMap) image.colormap_entries = 256;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0,
                                 usesMap ? colormap.data() : nullptr))
    return false;
  std::vector<std::uint8_t> file(size);
  if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0,
                                 usesMap ? colormap.data() : nullptr))
    return false;
  file.resize(size);
  return fuzzseeds::write(path, file);
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = fuzzseeds::folderFromArguments(argc, argv);
  if (!folder) return 2;
  struct Seed {
    const char* name;
    png_uint_32 format, width, height;
  };
  const Seed seeds[] = {
      {"grey-1x1", PNG_FORMAT_GRAY, 1, 1},
      {"grey-alpha-9x5", PNG_FORMAT_GA, 9, 5},
      {"rgb-16x16", PNG_FORMAT_RGB, 16, 16},
      {"rgba-33x7", PNG_FORMAT_RGBA, 33, 7},
      {"bgra-4x40", PNG_FORMAT_BGRA, 4, 40},
      {"palette-12x12", PNG_FORMAT_RGB_COLORMAP, 12, 12},
      {"palette-alpha-8x3", PNG_FORMAT_RGBA_COLORMAP, 8, 3},
      {"linear-16bit-rgba-6x6", PNG_FORMAT_LINEAR_RGB_ALPHA, 6, 6},
      {"linear-16bit-grey-10x2", PNG_FORMAT_LINEAR_Y, 10, 2},
  };
  for (const Seed& seed : seeds) {
    if (!writeSeed(*folder / (std::string(seed.name) + ".png"), seed.format, seed.width, seed.height)) {
      std::fprintf(stderr, "could not write the seed %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
