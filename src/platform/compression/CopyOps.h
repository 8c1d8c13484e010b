#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::lzfse::detail {

// Wide copies may write this many bytes past the end of what they copy.
inline constexpr std::size_t kCopySlack = 16;

// Copies `count` bytes in 16-byte steps between non-overlapping buffers. Reads and writes up
// to kCopySlack - 1 bytes past the end.
inline void copyWide(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 16) std::memcpy(dst + i, src + i, 16);
}

// memcpy that accepts an empty copy to or from a null pointer.
inline void copyExact(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  if (count != 0) std::memcpy(dst, src, count);
}

// Copies a match of `count` bytes from `distance` bytes back as a byte-by-byte forward copy
// would, so a short distance repeats its pattern. Writes up to kCopySlack - 1 bytes past the end.
inline void copyMatchWide(std::uint8_t* dst, std::size_t distance, std::size_t count) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 16) {
    for (std::size_t i = 0; i < count; i += 16) std::memcpy(dst + i, src + i, 16);
    return;
  }
  if (distance >= 8) {
    for (std::size_t i = 0; i < count; i += 8) std::memcpy(dst + i, src + i, 8);
    return;
  }
  if (distance == 1) {
    std::memset(dst, src[0], count + (-count & 15));
    return;
  }
  // Repeat the pattern in an 8-byte word, stepping by the largest multiple of the distance that
  // fits in 8 so every store starts at the same phase of the pattern.
  std::uint8_t pattern[8];
  for (std::size_t i = 0; i < 8; ++i) pattern[i] = src[i % distance];
  const std::size_t step = 8 - 8 % distance;
  for (std::size_t i = 0; i < count; i += step) std::memcpy(dst + i, pattern, 8);
}

// The exact form of copyMatchWide, for the last bytes of the output.
inline void copyMatchExact(std::uint8_t* dst, std::size_t distance, std::size_t count) {
  const std::uint8_t* src = dst - distance;
  for (std::size_t i = 0; i < count; ++i) dst[i] = src[i];
}

}  // namespace platform::lzfse::detail
