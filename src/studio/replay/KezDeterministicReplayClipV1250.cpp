/*
 * Turns a replay clip into a compact run of bytes and back. Player input is quantised once, when a
 * frame is built from floats, so both directions move integers only. encodeCompactBinary writes
 * the magic, the seed, two counts, the frames and then the bookmarks, and decodeCompactBinary
 * reads them in that same order, so a layout change has to be made in both. The title is not part
 * of the bytes; the caller hands it to the decoder.
 */
#include "studio/replay/KezDeterministicReplayClipV1250.h"

#include <cmath>
#include <limits>

#include "platform/foundation/ByteReader.h"
#include "platform/foundation/ByteWriter.h"
#include "platform/foundation/Verify.h"

namespace {

template <class Int>
Int quantiseClamped(float value, float scale) {
  // NaN would fail both range comparisons below and reach lround, whose result for it is
  // unspecified.
  if (std::isnan(value)) return 0;
  const float scaled = value * scale;
  constexpr float lowest = static_cast<float>(std::numeric_limits<Int>::min());
  constexpr float highest = static_cast<float>(std::numeric_limits<Int>::max());
  // The range is tested on the float because lround has no defined result for a value that does
  // not fit a long, such as infinity.
  if (scaled <= lowest) return std::numeric_limits<Int>::min();
  if (scaled >= highest) return std::numeric_limits<Int>::max();
  const long rounded = std::lround(scaled);
  if (rounded < std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::min();
  if (rounded > std::numeric_limits<Int>::max()) return std::numeric_limits<Int>::max();
  return static_cast<Int>(rounded);
}

// A tick of 4294967296 is written as 4294967295, so a clip with such a bookmark does not compare
// equal after a round trip.
std::uint32_t bookmarkWireValue(std::int64_t tick) {
  if (tick < 0) return 0;
  if (tick > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(tick);
}

}  // namespace

KezReplayInputFrameV1250::KezReplayInputFrameV1250(std::uint16_t dtMs, float moveForward, float moveStrafe,
                                                   float yawDeltaRad, std::uint8_t actionMask)
    : dtMs(dtMs),
      moveForwardQ(quantiseClamped<std::int8_t>(moveForward, 100.0f)),
      moveStrafeQ(quantiseClamped<std::int8_t>(moveStrafe, 100.0f)),
      yawDeltaQ(quantiseClamped<std::int16_t>(yawDeltaRad, 1000.0f)),
      actionMask(actionMask),
      pad(0) {}

KezDeterministicReplayClipV1250::KezDeterministicReplayClipV1250(
    std::uint64_t seed, std::string title, std::vector<KezReplayInputFrameV1250> frames,
    std::vector<std::int64_t> highlightTickBookmarks)
    : seed(seed),
      title(std::move(title)),
      frames(std::move(frames)),
      highlightTickBookmarks(std::move(highlightTickBookmarks)) {}

std::vector<std::uint8_t> KezDeterministicReplayClipV1250::encodeCompactBinary() const {
  // The counts are 32-bit on the wire; a clip that large is a caller bug, not input.
  GLOAM_VERIFY(frames.size() <= std::numeric_limits<std::uint32_t>::max(), "too many frames for a clip");
  GLOAM_VERIFY(highlightTickBookmarks.size() <= std::numeric_limits<std::uint32_t>::max(),
               "too many bookmarks for a clip");

  platform::ByteWriter writer;
  // For 2 frames and 1 bookmark this is 20 + 16 + 4 = 40 bytes, exactly what the writes below
  // produce.
  writer.reserve(headerByteCount + frameByteCount * frames.size() + 4 * highlightTickBookmarks.size());
  writer.writeU32(magic);
  writer.writeU64(seed);
  writer.writeU32(static_cast<std::uint32_t>(frames.size()));
  writer.writeU32(static_cast<std::uint32_t>(highlightTickBookmarks.size()));
  for (const auto& frame : frames) {
    writer.writeU16(frame.dtMs);
    // Signed fields go out as their bit pattern: -1 is written as 255, and the decoder's cast
    // turns it back into -1.
    writer.writeU8(static_cast<std::uint8_t>(frame.moveForwardQ));
    writer.writeU8(static_cast<std::uint8_t>(frame.moveStrafeQ));
    writer.writeU16(static_cast<std::uint16_t>(frame.yawDeltaQ));
    writer.writeU8(frame.actionMask);
    writer.writeU8(frame.pad);
  }
  for (const std::int64_t tick : highlightTickBookmarks) writer.writeU32(bookmarkWireValue(tick));
  return writer.take();
}

std::optional<KezDeterministicReplayClipV1250> KezDeterministicReplayClipV1250::decodeCompactBinary(
    std::span<const std::uint8_t> bytes, std::string title) {
  platform::ByteReader reader(bytes);
  const auto fileMagic = reader.readU32();
  if (!fileMagic || *fileMagic != magic) return std::nullopt;
  const auto fileSeed = reader.readU64();
  const auto frameCount = reader.readU32();
  const auto bookmarkCount = reader.readU32();
  if (!fileSeed || !frameCount || !bookmarkCount) return std::nullopt;

  // Both counts come from outside: check the whole body fits before reserving anything.
  const std::uint64_t bodyBytes =
      std::uint64_t{*frameCount} * frameByteCount + std::uint64_t{*bookmarkCount} * 4;
  // The sum is taken in 64 bits, where two 32-bit counts times 8 and 4 cannot overflow. Passing
  // this check is also what allows the loops below to dereference every read without testing it.
  if (reader.remaining() < bodyBytes) return std::nullopt;

  std::vector<KezReplayInputFrameV1250> frames;
  frames.reserve(*frameCount);
  for (std::uint32_t i = 0; i < *frameCount; ++i) {
    KezReplayInputFrameV1250 frame;
    frame.dtMs = *reader.readU16();
    frame.moveForwardQ = static_cast<std::int8_t>(*reader.readU8());
    frame.moveStrafeQ = static_cast<std::int8_t>(*reader.readU8());
    frame.yawDeltaQ = static_cast<std::int16_t>(*reader.readU16());
    frame.actionMask = *reader.readU8();
    reader.skip(1);  // The stored filler is not trusted; decoded frames carry 0.
    frames.push_back(frame);
  }
  std::vector<std::int64_t> bookmarks;
  bookmarks.reserve(*bookmarkCount);
  for (std::uint32_t i = 0; i < *bookmarkCount; ++i) bookmarks.push_back(std::int64_t{*reader.readU32()});

  return KezDeterministicReplayClipV1250(*fileSeed, std::move(title), std::move(frames),
                                         std::move(bookmarks));
}
