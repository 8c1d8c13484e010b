#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/compression/LzfseFormat.h"

namespace platform::lzfse::detail {

// The content of a bvx1 or bvx2 header; the two differ only in how it is packed.
struct LzfseBlockHeader {
  std::uint32_t nRawBytes = 0;
  std::uint32_t nLiterals = 0;
  std::uint32_t nMatches = 0;
  std::uint32_t nLiteralPayloadBytes = 0;
  std::uint32_t nLmdPayloadBytes = 0;
  int literalBits = 0;  // -7..0
  int lmdBits = 0;      // -7..0
  std::array<std::uint16_t, 4> literalState{};
  std::uint16_t lState = 0;
  std::uint16_t mState = 0;
  std::uint16_t dState = 0;
  std::array<std::uint16_t, kFrequencyCount> freq{};  // L, M, D, literals
  std::size_t headerSize = 0;

  std::span<const std::uint16_t> lFreq() const { return {freq.data() + kLFrequencyOffset, kLSymbols}; }
  std::span<const std::uint16_t> mFreq() const { return {freq.data() + kMFrequencyOffset, kMSymbols}; }
  std::span<const std::uint16_t> dFreq() const { return {freq.data() + kDFrequencyOffset, kDSymbols}; }
  std::span<const std::uint16_t> literalFreq() const {
    return {freq.data() + kLiteralFrequencyOffset, kLiteralSymbols};
  }
};

// The sizes a stream walk needs, read without the frequency tables. `block` starts at the
// magic and runs to the end of the stream.
struct LzfseBlockExtent {
  std::uint32_t nRawBytes;
  std::uint64_t blockBytes;  // header and both payloads
  std::uint32_t nLiterals;
  std::uint32_t nMatches;
};
enum class ExtentStatus { ok, truncated, corrupt };
ExtentStatus readLzfseBlockExtent(std::span<const std::uint8_t> block, bool packed, LzfseBlockExtent& extent);

// Parse a header and check every field a decoder relies on (ranges, tables, sizes against the
// bytes present). Return false on any inconsistency.
bool parseV1Header(std::span<const std::uint8_t> block, LzfseBlockHeader& header);
bool parseV2Header(std::span<const std::uint8_t> block, LzfseBlockHeader& header);

// Appends a bvx2 header; sets header.headerSize.
void appendV2Header(LzfseBlockHeader& header, std::vector<std::uint8_t>& out);

// The variable-length code of one frequency in a bvx2 header.
struct FrequencyCode {
  std::uint32_t bits;
  unsigned length;
};
FrequencyCode encodeFrequency(std::uint32_t value);

}  // namespace platform::lzfse::detail
