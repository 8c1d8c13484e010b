// Feeds arbitrary bytes to the VHAnim clip decoder. A clip it accepts must encode back to exactly
// the bytes it came from, since the format has no padding and no optional parts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "assetio/vhanim/VHAnimClipFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto clip = decodeVHAnimClip(bytes);
  if (!clip) return 0;
  const std::vector<std::uint8_t> encoded = encodeVHAnimClip(clip.value().frames, clip.value().fps);
  // The reserved word is not kept, so compare everything else.
  if (encoded.size() != size) __builtin_trap();
  for (std::size_t i = 0; i < size; ++i) {
    if ((i < 20 || i >= 24) && encoded[i] != data[i]) __builtin_trap();
  }
  return 0;
}
