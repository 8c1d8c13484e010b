#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/compression/Fse.h"
#include "platform/compression/Lzfse.h"
#include "platform/compression/LzfseBlockHeader.h"

namespace platform::lzfse::detail {

// Where a block writes: the whole output buffer (matches may reach back to its start) and the
// next byte to write. Each block ends exactly at its declared size.
struct OutputCursor {
  std::uint8_t* begin;
  std::uint8_t* next;
  std::uint8_t* end;
};

std::optional<DecodeError> decodeLzvnBlock(std::span<const std::uint8_t> payload, std::uint32_t nRawBytes,
                                           OutputCursor& out);

// Buffers an LZFSE block decode needs, kept across the blocks of one stream.
struct LzfseDecodeScratch {
  std::array<std::uint8_t, kMaxBlockLiterals + 64> literals;
  std::array<LiteralDecodeEntry, kLiteralStates> literalTable;
  // The L, M and D tables one after another; their states index the whole array.
  static constexpr std::uint32_t kMTableOffset = kLStates;
  static constexpr std::uint32_t kDTableOffset = kLStates + kMStates;
  std::array<ValueDecodeEntry, kLStates + kMStates + kDStates> valueTables;
};

// `block` starts at the magic and holds at least the whole block; `header` was parsed from it.
std::optional<DecodeError> decodeLzfseBlock(const LzfseBlockHeader& header,
                                            std::span<const std::uint8_t> block, LzfseDecodeScratch& scratch,
                                            OutputCursor& out);

}  // namespace platform::lzfse::detail
