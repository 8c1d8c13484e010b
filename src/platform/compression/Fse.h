#pragma once

#include <cstdint>
#include <span>

// Finite State Entropy tables as LZFSE uses them: every symbol owns a run of consecutive states,
// in symbol order, sized by its normalised frequency.
namespace platform::lzfse::detail {

struct LiteralDecodeEntry {
  std::uint16_t delta;  // next state = delta + the bits read
  std::uint8_t nbits;
  std::uint8_t symbol;
};

// For L, M and D the entry also carries the value base and extra-bit count of its symbol, so one
// read of totalBits yields both the next state (upper bits) and the value offset (lower bits).
struct ValueDecodeEntry {
  std::uint8_t totalBits;
  std::uint8_t extraBits;
  std::uint16_t delta;
  std::uint32_t base;
};

struct EncodeEntry {
  std::uint16_t threshold;  // states at or above it emit k bits, the others k - 1
  std::uint16_t k;
  std::int32_t deltaHigh;
  std::int32_t deltaLow;
};

// The sum of the frequencies. Tables are only usable when it equals the state count.
std::uint32_t frequencySum(std::span<const std::uint16_t> freq);

// Both builders expect frequencies that sum to table.size(), a power of two.
void buildLiteralDecodeTable(std::span<const std::uint16_t> freq, std::span<LiteralDecodeEntry> table);
void buildValueDecodeTable(std::span<const std::uint16_t> freq, std::span<const std::uint8_t> extraBits,
                           std::span<const std::uint32_t> bases, std::span<ValueDecodeEntry> table);
void buildEncodeTable(std::span<const std::uint16_t> freq, std::uint32_t stateCount,
                      std::span<EncodeEntry> table);

// Scales symbol counts to frequencies summing to stateCount, giving every used symbol at least 1.
// With no counts at all, symbol 0 gets every state.
void normalizeFrequencies(std::span<const std::uint32_t> counts, std::uint32_t stateCount,
                          std::span<std::uint16_t> freq);

// Encodes `symbol` from `state`: returns the bits to write and their count, and moves the state.
struct EncodedBits {
  std::uint32_t bits;
  unsigned count;
};
inline EncodedBits fseEncode(const EncodeEntry& e, std::uint32_t& state) {
  if (state >= e.threshold) {
    const EncodedBits out{state & ((1u << e.k) - 1), e.k};
    state = static_cast<std::uint32_t>(e.deltaHigh + static_cast<std::int32_t>(state >> e.k));
    return out;
  }
  const unsigned k = e.k - 1u;
  const EncodedBits out{state & ((1u << k) - 1), k};
  state = static_cast<std::uint32_t>(e.deltaLow + static_cast<std::int32_t>(state >> k));
  return out;
}

}  // namespace platform::lzfse::detail
