#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One frame of quantised player input; 8 bytes on the wire.
struct KezReplayInputFrameV1250 {
  std::uint16_t dtMs = 0;
  std::int8_t moveForwardQ = 0;
  std::int8_t moveStrafeQ = 0;
  std::int16_t yawDeltaQ = 0;
  std::uint8_t actionMask = 0;
  std::uint8_t pad = 0;

  KezReplayInputFrameV1250() = default;
  // Axes are scaled by 100 and yaw to milliradians, rounded half away from zero and clamped to
  // the field's range. A NaN input quantises to 0; infinities clamp like any other overflow.
  KezReplayInputFrameV1250(std::uint16_t dtMs, float moveForward, float moveStrafe, float yawDeltaRad,
                           std::uint8_t actionMask);

  bool operator==(const KezReplayInputFrameV1250&) const = default;
};

// A replay as the seed it started from plus per-frame input and highlight ticks.
struct KezDeterministicReplayClipV1250 {
  static constexpr std::uint32_t magic = 0x56485250;  // "VHRP" read from the most significant byte.
  static constexpr std::size_t headerByteCount = 20;
  static constexpr std::size_t frameByteCount = 8;

  std::uint64_t seed = 0;
  std::string title;
  std::vector<KezReplayInputFrameV1250> frames;
  std::vector<std::int64_t> highlightTickBookmarks;

  KezDeterministicReplayClipV1250(std::uint64_t seed, std::string title,
                                  std::vector<KezReplayInputFrameV1250> frames,
                                  std::vector<std::int64_t> highlightTickBookmarks);

  // Bookmarks outside 0...UINT32_MAX are written clamped to that range (negative ones as 0).
  std::vector<std::uint8_t> encodeCompactBinary() const;

  // None when the bytes are shorter than the header, carry another magic, or hold fewer
  // bytes than the counts announce. Trailing bytes are ignored.
  static std::optional<KezDeterministicReplayClipV1250> decodeCompactBinary(
      std::span<const std::uint8_t> bytes, std::string title);

  bool operator==(const KezDeterministicReplayClipV1250&) const = default;
};
