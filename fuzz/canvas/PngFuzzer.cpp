// Decodes arbitrary bytes as a PNG: whatever decodes has a size within the bitmap limits, holds
// exactly its pixels, and encodes again to a PNG of the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/canvas/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::canvas::Bitmap;
  const auto bitmap = platform::canvas::decodePng(std::span(data, size));
  if (!bitmap) return 0;
  const Bitmap& image = bitmap.value();
  if (image.width() <= 0 || image.height() <= 0 || image.width() > Bitmap::kMaxSide ||
      image.height() > Bitmap::kMaxSide) {
    std::abort();
  }
  if (image.bytes().size() !=
      static_cast<std::size_t>(image.stride()) * static_cast<std::size_t>(image.height()))
    std::abort();
  const auto again = platform::canvas::encodePng(image);
  if (!again) std::abort();
  const auto back = platform::canvas::decodePng(again.value());
  if (!back || back.value().width() != image.width() || back.value().height() != image.height()) std::abort();
  return 0;
}
