/*
 * Decodes the payload of one LZVN block into the shared output. Each opcode byte is classified
 * through a compile-time table, its fields give a literal count, a match length and perhaps a new
 * distance, and common code after the switch checks and performs both copies. The distance lives
 * across instructions, so later ones can reuse it. Success requires the end instruction to arrive
 * exactly when both the payload and the declared output are used up.
 */
#include <array>

#include "platform/compression/CopyOps.h"
#include "platform/compression/Decoders.h"

namespace platform::lzfse::detail {
namespace {

enum class Op : std::uint8_t {
  smallDistance,
  mediumDistance,
  largeDistance,
  previousDistance,
  smallMatch,
  largeMatch,
  smallLiteral,
  largeLiteral,
  nop,
  endOfStream,
  undefined
};

// The order of the tests matters: 0x0E has low bits 6 and would pass for previousDistance, and
// 0xA7 for largeDistance, if their special cases did not come first.
constexpr std::array<Op, 256> kOpcodes = [] {
  std::array<Op, 256> ops{};
  for (int b = 0; b < 256; ++b) {
    Op op;
    if (b == 0x06) {
      op = Op::endOfStream;
    } else if (b == 0x0E || b == 0x16) {
      op = Op::nop;
    } else if (b == 0x1E || b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || (b >= 0x70 && b <= 0x7F) ||
               (b >= 0xD0 && b <= 0xDF)) {
      op = Op::undefined;
    } else if (b >= 0xA0 && b <= 0xBF) {
      op = Op::mediumDistance;
    } else if (b == 0xE0) {
      op = Op::largeLiteral;
    } else if (b > 0xE0 && b <= 0xEF) {
      op = Op::smallLiteral;
    } else if (b == 0xF0) {
      op = Op::largeMatch;
    } else if (b > 0xF0) {
      op = Op::smallMatch;
    } else if ((b & 7) == 7) {
      op = Op::largeDistance;
    } else if ((b & 7) == 6) {
      op = Op::previousDistance;
    } else {
      op = Op::smallDistance;
    }
    ops[b] = op;
  }
  return ops;
}();

constexpr std::size_t kEndOfStreamBytes = 8;

}  // namespace

// The caller must provide nRawBytes of room at out.next. On failure out.next is left unmoved,
// though bytes behind it may have been written.
std::optional<DecodeError> decodeLzvnBlock(std::span<const std::uint8_t> payload, std::uint32_t nRawBytes,
                                           OutputCursor& out) {
  constexpr auto corrupt = DecodeError::corruptBlock;
  if (nRawBytes == 0) return corrupt;
  const std::uint8_t* p = payload.data();
  const std::uint8_t* const end = p + payload.size();
  std::uint8_t* dst = out.next;
  std::uint8_t* const blockEnd = dst + nRawBytes;
  std::size_t distance = 0;  // none yet
  for (;;) {
    if (p == end) return corrupt;
    const std::uint8_t op = p[0];
    const std::size_t left = static_cast<std::size_t>(end - p);
    std::size_t literals = 0, match = 0, opBytes = 1;
    switch (kOpcodes[op]) {
      case Op::endOfStream:
        // The end instruction must close the payload exactly, with the whole block produced.
        if (left != kEndOfStreamBytes || dst != blockEnd) return corrupt;
        out.next = dst;
        return std::nullopt;
      case Op::nop:
        ++p;
        continue;
      case Op::undefined:
        return corrupt;
      case Op::smallDistance:
        if (left < 2) return corrupt;
        literals = op >> 6;
        match = ((op >> 3) & 7) + 3;
        // Bytes 0x4A 0x10 give 1 literal, a match of 1 + 3 = 4 and distance 2 * 256 + 16 = 528.
        distance = (std::size_t{op & 7u} << 8) | p[1];
        opBytes = 2;
        break;
      case Op::mediumDistance: {
        if (left < 3) return corrupt;
        const std::uint16_t word = loadU16(p + 1);
        literals = (op >> 3) & 3;
        // The match length is split over both parts: 0xAD with word 402 gives 1 literal, a match
        // of (5 * 4 + 2) + 3 = 25 and distance 402 / 4 = 100.
        match = ((std::size_t{op & 7u} << 2) | (word & 3u)) + 3;
        distance = word >> 2;
        opBytes = 3;
        break;
      }
      case Op::largeDistance:
        if (left < 3) return corrupt;
        literals = op >> 6;
        match = ((op >> 3) & 7) + 3;
        distance = loadU16(p + 1);
        opBytes = 3;
        break;
      case Op::previousDistance:
        literals = op >> 6;
        match = ((op >> 3) & 7) + 3;
        break;
      case Op::smallMatch:
        match = op & 15;
        break;
      case Op::largeMatch:
        if (left < 2) return corrupt;
        // Starts at 16, where the one-byte form with its 1 to 15 ends, and reaches 271.
        match = std::size_t{p[1]} + 16;
        opBytes = 2;
        break;
      case Op::smallLiteral:
        literals = op & 15;
        break;
      case Op::largeLiteral:
        if (left < 2) return corrupt;
        literals = std::size_t{p[1]} + 16;
        opBytes = 2;
        break;
    }
    // The instruction and its literals must leave room for at least the end instruction.
    if (opBytes + literals >= left) return corrupt;
    // Comparing with the space left avoids forming a pointer beyond the buffer.
    if (literals + match > static_cast<std::size_t>(blockEnd - dst)) return corrupt;
    const std::uint8_t* lit = p + opBytes;
    p += opBytes + literals;
    // Wide copies may run past their end, so both source and target need slack. The limit is
    // out.end, not blockEnd: bytes spilled beyond this block are overwritten when the next one is
    // decoded.
    if (static_cast<std::size_t>(out.end - dst) >= literals + match + kCopySlack &&
        static_cast<std::size_t>(end - lit) >= literals + kCopySlack) {
      copyWide(dst, lit, literals);
    } else {
      copyExact(dst, lit, literals);
    }
    dst += literals;
    if (match == 0) continue;
    // Checked after the literals are in place, as a match may start inside them. A distance of 0
    // means none has been set yet or the instruction carried 0.
    if (distance == 0 || distance > static_cast<std::size_t>(dst - out.begin)) return corrupt;
    if (static_cast<std::size_t>(out.end - dst) >= match + kCopySlack) {
      copyMatchWide(dst, distance, match);
    } else {
      copyMatchExact(dst, distance, match);
    }
    dst += match;
  }
}

}  // namespace platform::lzfse::detail
