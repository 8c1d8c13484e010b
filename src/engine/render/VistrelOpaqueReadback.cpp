#include "engine/render/VistrelOpaqueReadback.h"

std::optional<platform::canvas::Bitmap> readOpaqueBitmap(const platform::gpu::Texture& texture) {
  const std::uint32_t width = texture.width();
  const std::uint32_t height = texture.height();
  // Checked before the narrowing: a side beyond a bitmap's limit gives no image.
  if (width < 1 || height < 1 || width > platform::canvas::Bitmap::kMaxSide ||
      height > platform::canvas::Bitmap::kMaxSide) {
    return std::nullopt;
  }
  platform::canvas::Bitmap image(static_cast<int>(width), static_cast<int>(height));
  if (image.empty() || !texture.getBytes(image.bytes(), static_cast<std::uint64_t>(image.stride()),
                                         {0, 0, width, height}, 0, 0)) {
    return std::nullopt;
  }
  auto bytes = image.bytes();
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  return image;
}
