/*
 * Reads, checks and writes the headers of LZFSE blocks, in a plain form with 16-bit frequencies
 * (V1) and a packed form with bit fields and variable-length frequency codes (V2).
 * readLzfseBlockExtent takes just the sizes from either form, without touching the tables. The two
 * parsers fill the same LzfseBlockHeader and end in validateHeader, whose checks the block decoder
 * relies on when it indexes its tables and buffers. appendV2Header writes the packed form, and its
 * frequency codes must stay the exact inverse of decodeFrequency.
 */
#include "platform/compression/LzfseBlockHeader.h"

#include "platform/compression/Fse.h"
#include "platform/foundation/Verify.h"

namespace platform::lzfse::detail {
namespace {

constexpr std::uint64_t field(std::uint64_t word, unsigned shift, unsigned width) {
  return (word >> shift) & lowBits(width);
}

// `length` counts all bits of the code, prefix included, and is how far the reader advances.
struct FrequencyDecoded {
  std::uint16_t value;
  unsigned length;
};

// `bits` holds at least the next 14 bits of the frequency stream, lowest first.
FrequencyDecoded decodeFrequency(std::uint32_t bits) {
  // The lowest bits tell the codes apart, and each test relies on the ones before it having
  // failed. For example 19 is binary 10011: the low bits 011 announce two more bits, here 2, so
  // the frequency is 4 + 2 = 6 and 5 bits are used.
  if ((bits & 3) == 0) return {0, 2};
  if ((bits & 3) == 2) return {1, 2};
  if ((bits & 7) == 1) return {2, 3};
  if ((bits & 7) == 5) return {3, 3};
  if ((bits & 7) == 3) return {static_cast<std::uint16_t>(4 + ((bits >> 3) & 3)), 5};
  if ((bits & 15) == 7) return {static_cast<std::uint16_t>(8 + ((bits >> 4) & 15)), 8};
  // Only the prefix 1111 is left; its ten value bits cover 24 to 1047.
  return {static_cast<std::uint16_t>(24 + ((bits >> 4) & 1023)), 14};
}

// Fails when the codes run past `bytes` or leave a whole byte or more unused, so the table has to
// match the header size exactly.
bool decodeFrequencyTable(std::span<const std::uint8_t> bytes,
                          std::array<std::uint16_t, kFrequencyCount>& freq) {
  const std::uint64_t totalBits = 8 * static_cast<std::uint64_t>(bytes.size());
  std::uint64_t position = 0;
  for (auto& f : freq) {
    // Gather the 14 bits starting at `position`, treating bytes past the end as zeros; a code
    // that really needs them is refused below.
    std::uint32_t window = 0;
    const std::uint64_t firstByte = position >> 3;
    // Three bytes are enough: at most 7 bits are skipped in the first one, and 7 + 14 = 21.
    for (std::uint64_t i = 0; i < 3 && firstByte + i < bytes.size(); ++i) {
      window |= static_cast<std::uint32_t>(bytes[firstByte + i]) << (8 * i);
    }
    const FrequencyDecoded decoded = decodeFrequency(window >> (position & 7));
    position += decoded.length;
    // Without this check a stream cut short would go on as frequencies of 0, whose code is two
    // zero bits.
    if (position > totalBits) return false;
    f = decoded.value;
  }
  return totalBits - position < 8;
}

// Range checks shared by both header kinds, including the frequency sums of the tables in use.
bool validateHeader(const LzfseBlockHeader& h, std::size_t blockBytes) {
  // The literal limit keeps the decoder inside its fixed-size literal buffer.
  if (h.nLiterals > kMaxBlockLiterals || h.nMatches > kMaxBlockMatches) return false;
  // V1 stores these as full 32-bit numbers, so the range has to be checked; the 3-bit fields of V2
  // cannot leave it.
  if (h.literalBits < -7 || h.literalBits > 0 || h.lmdBits < -7 || h.lmdBits > 0) return false;
  // The initial states are used as table indices before any bit is read.
  for (std::uint16_t s : h.literalState) {
    if (s >= kLiteralStates) return false;
  }
  if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates) return false;
  if (h.nLmdPayloadBytes < kLmdPaddingBytes) return false;
  // Summed in 64 bits, because two 32-bit payload sizes from a V1 header could wrap and appear to
  // fit.
  const std::uint64_t total = std::uint64_t{h.headerSize} + h.nLiteralPayloadBytes + h.nLmdPayloadBytes;
  if (total > blockBytes) return false;
  // A table no symbol is decoded with may be left empty; one in use must fill all its states.
  const auto tableOk = [](std::span<const std::uint16_t> f, std::uint32_t states, bool used) {
    const std::uint32_t sum = frequencySum(f);
    // The table builders write one entry per state, so a larger sum would run past the table and a
    // smaller one would leave entries unset.
    return used ? sum == states : sum <= states;
  };
  const bool hasMatches = h.nMatches > 0;
  return tableOk(h.literalFreq(), kLiteralStates, h.nLiterals > 0) &&
         tableOk(h.lFreq(), kLStates, hasMatches) && tableOk(h.mFreq(), kMStates, hasMatches) &&
         tableOk(h.dFreq(), kDStates, hasMatches);
}

}  // namespace

// `packed` selects the V2 layout. `extent` stays untouched when the fixed header is incomplete or
// the V2 header size is too small; otherwise it is filled, even if the result is not ok.
ExtentStatus readLzfseBlockExtent(std::span<const std::uint8_t> block, bool packed,
                                  LzfseBlockExtent& extent) {
  const std::uint8_t* p = block.data();
  if (packed) {
    if (block.size() < kV2FixedHeaderSize) return ExtentStatus::truncated;
    const std::uint64_t w0 = loadU64(p + 8), w1 = loadU64(p + 16), w2 = loadU64(p + 24);
    const std::uint64_t headerSize = field(w2, 0, 32);
    if (headerSize < kV2FixedHeaderSize) return ExtentStatus::corrupt;
    extent.nRawBytes = loadU32(p + 4);
    extent.nLiterals = static_cast<std::uint32_t>(field(w0, 0, 20));
    extent.nMatches = static_cast<std::uint32_t>(field(w0, 40, 20));
    extent.blockBytes = headerSize + field(w0, 20, 20) + field(w1, 40, 20);
  } else {
    if (block.size() < kV1HeaderSize) return ExtentStatus::truncated;
    extent.nRawBytes = loadU32(p + 4);
    extent.nLiterals = loadU32(p + 12);
    extent.nMatches = loadU32(p + 16);
    extent.blockBytes = std::uint64_t{kV1HeaderSize} + loadU32(p + 20) + loadU32(p + 24);
  }
  // No block can produce more than all its literals plus its longest possible matches.
  if (extent.nRawBytes > std::uint64_t{extent.nLiterals} + std::uint64_t{extent.nMatches} * kMaxM) {
    return ExtentStatus::corrupt;
  }
  // Tested last, so a block with an impossible raw size counts as corrupt even when it is also cut
  // short.
  return extent.blockBytes > block.size() ? ExtentStatus::truncated : ExtentStatus::ok;
}

// `h` is filled before it is validated, so its contents must not be used when this returns false.
// The same holds for parseV2Header.
bool parseV1Header(std::span<const std::uint8_t> block, LzfseBlockHeader& h) {
  if (block.size() < kV1HeaderSize) return false;
  const std::uint8_t* p = block.data();
  h.nRawBytes = loadU32(p + 4);
  h.nLiterals = loadU32(p + 12);
  h.nMatches = loadU32(p + 16);
  h.nLiteralPayloadBytes = loadU32(p + 20);
  h.nLmdPayloadBytes = loadU32(p + 24);
  // The count is stored as a signed number: -3 arrives as 0xFFFFFFFD.
  h.literalBits = static_cast<std::int32_t>(loadU32(p + 28));
  for (int i = 0; i < 4; ++i) h.literalState[i] = loadU16(p + 32 + 2 * i);
  h.lmdBits = static_cast<std::int32_t>(loadU32(p + 40));
  h.lState = loadU16(p + 44);
  h.mState = loadU16(p + 46);
  h.dState = loadU16(p + 48);
  for (int i = 0; i < kFrequencyCount; ++i) h.freq[i] = loadU16(p + 50 + 2 * i);
  h.headerSize = kV1HeaderSize;
  return validateHeader(h, block.size());
}

bool parseV2Header(std::span<const std::uint8_t> block, LzfseBlockHeader& h) {
  if (block.size() < kV2FixedHeaderSize) return false;
  const std::uint8_t* p = block.data();
  const std::uint64_t w0 = loadU64(p + 8), w1 = loadU64(p + 16), w2 = loadU64(p + 24);
  h.nRawBytes = loadU32(p + 4);
  h.nLiterals = static_cast<std::uint32_t>(field(w0, 0, 20));
  h.nLiteralPayloadBytes = static_cast<std::uint32_t>(field(w0, 20, 20));
  h.nMatches = static_cast<std::uint32_t>(field(w0, 40, 20));
  // The field holds the value plus 7, so a stored 5 means -2, two unused bits in the last payload
  // byte.
  h.literalBits = static_cast<int>(field(w0, 60, 3)) - 7;
  for (int i = 0; i < 4; ++i) h.literalState[i] = static_cast<std::uint16_t>(field(w1, 10 * i, 10));
  h.nLmdPayloadBytes = static_cast<std::uint32_t>(field(w1, 40, 20));
  h.lmdBits = static_cast<int>(field(w1, 60, 3)) - 7;
  const std::uint64_t headerSize = field(w2, 0, 32);
  h.lState = static_cast<std::uint16_t>(field(w2, 32, 10));
  h.mState = static_cast<std::uint16_t>(field(w2, 42, 10));
  h.dState = static_cast<std::uint16_t>(field(w2, 52, 10));
  // Both bounds must hold before the table is cut out below: a smaller size would wrap the
  // subtraction, a larger one would reach past the block.
  if (headerSize < kV2FixedHeaderSize || headerSize > block.size()) return false;
  h.headerSize = static_cast<std::size_t>(headerSize);
  if (headerSize == kV2FixedHeaderSize) {
    // No tables at all: only an empty block can be decoded with them.
    h.freq.fill(0);
    if (h.nLiterals != 0 || h.nMatches != 0) return false;
  } else if (!decodeFrequencyTable(block.subspan(kV2FixedHeaderSize, h.headerSize - kV2FixedHeaderSize),
                                   h.freq)) {
    return false;
  }
  return validateHeader(h, block.size());
}

// The prefix sits in the lowest bits and the value above it: 20 becomes 7 + 16 * 12 = 199 in 8
// bits, which decodeFrequency reads back as 8 + 12.
FrequencyCode encodeFrequency(std::uint32_t value) {
  GLOAM_VERIFY(value <= 1047, "a frequency above the largest codable one");
  switch (value) {
    case 0:
      return {0, 2};
    case 1:
      return {2, 2};
    case 2:
      return {1, 3};
    case 3:
      return {5, 3};
    default:
      break;
  }
  if (value < 8) return {3 + 8 * (value - 4), 5};
  if (value < 24) return {7 + 16 * (value - 8), 8};
  return {15 + 16 * (value - 24), 14};
}

// The fixed part is reserved first and filled last, since it contains the header size, known only
// once the tables are packed. All other fields of `h` must be set beforehand; headerSize is set
// here.
void appendV2Header(LzfseBlockHeader& h, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + kV2FixedHeaderSize);
  std::uint64_t accum = 0;
  unsigned nbits = 0;
  for (std::uint16_t f : h.freq) {
    const FrequencyCode code = encodeFrequency(f);
    accum |= std::uint64_t{code.bits} << nbits;
    nbits += code.length;
    // At most 7 bits stay pending, so the next code of up to 14 bits always fits in `accum`.
    while (nbits >= 8) {
      out.push_back(static_cast<std::uint8_t>(accum));
      accum >>= 8;
      nbits -= 8;
    }
  }
  // The unused top bits of the last byte are zero and number fewer than 8, as decodeFrequencyTable
  // requires.
  if (nbits > 0) out.push_back(static_cast<std::uint8_t>(accum));
  h.headerSize = out.size() - start;

  // A wider value would spill into the neighbouring fields of the packed words.
  GLOAM_VERIFY(h.nLiterals < (1u << 20) && h.nMatches < (1u << 20), "a block count beyond its 20-bit field");
  GLOAM_VERIFY(h.nLiteralPayloadBytes < (1u << 20) && h.nLmdPayloadBytes < (1u << 20),
               "a payload size beyond its 20-bit field");
  const std::uint64_t w0 = std::uint64_t{h.nLiterals} | std::uint64_t{h.nLiteralPayloadBytes} << 20 |
                           std::uint64_t{h.nMatches} << 40 |
                           static_cast<std::uint64_t>(h.literalBits + 7) << 60;
  std::uint64_t w1 = std::uint64_t{h.nLmdPayloadBytes} << 40 | static_cast<std::uint64_t>(h.lmdBits + 7)
                                                                   << 60;
  for (int i = 0; i < 4; ++i) w1 |= std::uint64_t{h.literalState[i]} << (10 * i);
  const std::uint64_t w2 = std::uint64_t{h.headerSize} | std::uint64_t{h.lState} << 32 |
                           std::uint64_t{h.mState} << 42 | std::uint64_t{h.dState} << 52;
  // Taken only now, because push_back may have moved the buffer.
  std::uint8_t* p = out.data() + start;
  storeU32(p, kLzfseV2Magic);
  storeU32(p + 4, h.nRawBytes);
  storeU64(p + 8, w0);
  storeU64(p + 16, w1);
  storeU64(p + 24, w2);
}

}  // namespace platform::lzfse::detail
