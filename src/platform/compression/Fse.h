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

// Both builders expect frequencies that sum to table.size(), a power of two. The value table's
// next states are offset by `stateOffset`, so that several tables can share one array and each
// decoder state is an index into it.
void buildLiteralDecodeTable(std::span<const std::uint16_t> freq, std::span<LiteralDecodeEntry> table);
void buildValueDecodeTable(std::span<const std::uint16_t> freq, std::span<const std::uint8_t> extraBits,
                           std::span<const std::uint32_t> bases, std::uint32_t stateOffset,
                           std::span<ValueDecodeEntry> table);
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
  // Written without branches: which side of the threshold a state falls is close to random.
  const bool low = state < e.threshold;
  const unsigned count = e.k - static_cast<unsigned>(low);
  const std::int32_t delta = low ? e.deltaLow : e.deltaHigh;
  const EncodedBits out{state & ((1u << count) - 1), count};
  state = static_cast<std::uint32_t>(delta + static_cast<std::int32_t>(state >> count));
  return out;
}

}  // namespace platform::lzfse::detail
