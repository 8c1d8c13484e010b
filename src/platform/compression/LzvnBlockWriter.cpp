/*
 * Encodes one LZVN block onto the end of the caller's vector. The constructor makes room for the
 * header and fills in all but the payload size, match() and literals() append instructions, and
 * finish() adds the end marker and that size. Each match depends on previousDistance_ from the one
 * before, so calls must follow input order and finish() must come last.
 */
#include <algorithm>

#include "platform/compression/Encoders.h"

namespace platform::lzfse::detail {

LzvnBlockWriter::LzvnBlockWriter(std::vector<std::uint8_t>& out, std::uint32_t rawBytes)
    : out_(out), start_(out.size()) {
  out_.resize(start_ + kLzvnHeaderSize);
  storeU32(out_.data() + start_, kLzvnMagic);
  storeU32(out_.data() + start_ + 4, rawBytes);
}

// Writes literal-only instructions until at most `keep` literals are left for a match instruction.
void LzvnBlockWriter::emitLiterals(const std::uint8_t*& literals, std::uint32_t& count, std::uint32_t keep) {
  // The long form stores n - 16 in one byte, so it covers 16 to 271 literals. A run of 280 goes
  // out as 271, leaving 9 for the short form below.
  while (count > 15) {
    const std::uint32_t n = std::min<std::uint32_t>(count, 271);
    out_.push_back(0xE0);
    out_.push_back(static_cast<std::uint8_t>(n - 16));
    out_.insert(out_.end(), literals, literals + n);
    literals += n;
    count -= n;
  }
  if (count > keep) {
    out_.push_back(static_cast<std::uint8_t>(0xE0 | count));
    out_.insert(out_.end(), literals, literals + count);
    literals += count;
    count = 0;
  }
}

// Continues a match at the previous distance.
void LzvnBlockWriter::emitMatchTail(std::uint32_t length) {
  while (length > 15) {
    const std::uint32_t n = std::min<std::uint32_t>(length, 271);
    out_.push_back(0xF0);
    out_.push_back(static_cast<std::uint8_t>(n - 16));
    length -= n;
  }
  if (length > 0) out_.push_back(static_cast<std::uint8_t>(0xF0 | length));
}

void LzvnBlockWriter::match(const std::uint8_t* literals, std::uint32_t literalCount, std::uint32_t length,
                            std::uint32_t distance) {
  // Both arguments are passed by reference, so from here on they describe only the 0 to 3 literals
  // still unwritten.
  emitLiterals(literals, literalCount, 3);
  const std::uint32_t l = literalCount;
  if (distance == previousDistance_ && l == 0) {
    emitMatchTail(length);
    return;
  }
  // A match instruction carries up to 3 literals and, with L of them, at most 10 - 2L bytes.
  const std::uint32_t first = std::min(length, 10 - 2 * l);
  std::uint32_t rest = length - first;
  const auto head = static_cast<std::uint8_t>((l << 6) | ((first - 3) << 3));
  if (distance == previousDistance_) {
    out_.push_back(head | 6);
  } else if (distance < 1536) {
    // A distance below 1536 has a high part of at most 5, so the low three bits never clash with 6
    // (repeat the distance) or 7 (a full 16-bit distance follows).
    out_.push_back(static_cast<std::uint8_t>(head | (distance >> 8)));
    out_.push_back(static_cast<std::uint8_t>(distance));
  } else if (distance >= 16384 || rest == 0 || length > 34) {
    out_.push_back(head | 7);
    out_.push_back(static_cast<std::uint8_t>(distance));
    out_.push_back(static_cast<std::uint8_t>(distance >> 8));
  } else {
    // The medium form carries the whole match.
    const std::uint32_t m = length - 3;
    // Length 20 gives m = 17: its low two bits (1) go here under the 14-bit distance, its upper
    // three (4) in the first byte.
    const std::uint32_t word = (distance << 2) | (m & 3);
    out_.push_back(static_cast<std::uint8_t>(0xA0 | (l << 3) | (m >> 2)));
    out_.push_back(static_cast<std::uint8_t>(word));
    out_.push_back(static_cast<std::uint8_t>(word >> 8));
    rest = 0;
  }
  // The literals come before the match bytes in the output, so they must be written before the
  // tail extends the match.
  out_.insert(out_.end(), literals, literals + l);
  emitMatchTail(rest);
  previousDistance_ = distance;
}

void LzvnBlockWriter::literals(const std::uint8_t* literals, std::uint32_t literalCount) {
  emitLiterals(literals, literalCount, 0);
}

std::size_t LzvnBlockWriter::finish() {
  static constexpr std::uint8_t kEndOfStream[8] = {0x06, 0, 0, 0, 0, 0, 0, 0};
  out_.insert(out_.end(), std::begin(kEndOfStream), std::end(kEndOfStream));
  const std::size_t payload = out_.size() - start_ - kLzvnHeaderSize;
  // The header is found again from start_ because appending may have moved the vector's storage.
  // The payload counts the end marker but not the header.
  storeU32(out_.data() + start_ + 8, static_cast<std::uint32_t>(payload));
  return payload;
}

}  // namespace platform::lzfse::detail
