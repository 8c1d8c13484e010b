/*
 * Builds the Finite State Entropy tables from symbol frequencies. forEachState fixes the layout of
 * the decoder states, and both decode builders store what it hands them; buildEncodeTable computes
 * the inverse steps and must agree with that layout state for state. Encoding starts at
 * normalizeFrequencies, which turns raw counts into frequencies with the sum the tables need.
 */
#include "platform/compression/Fse.h"

#include <bit>
#include <numeric>

#include "platform/foundation/Verify.h"

namespace platform::lzfse::detail {
namespace {

// `v` must not be 0, or the subtraction wraps; 5 gives 2.
unsigned log2Floor(std::uint32_t v) { return static_cast<unsigned>(std::bit_width(v)) - 1; }

// Calls visit(state, symbol, nbits, delta) for every state of the table.
template <class Visit>
void forEachState(std::span<const std::uint16_t> freq, std::uint32_t stateCount, Visit&& visit) {
  const unsigned n = log2Floor(stateCount);
  std::uint32_t state = 0;
  for (std::size_t symbol = 0; symbol < freq.size(); ++symbol) {
    const std::uint32_t f = freq[symbol];
    if (f == 0) continue;
    // With 64 states and f = 5, k is 4 and j0 is 3: the first three states read 4 bits and lead to
    // 16..31, 32..47 and 48..63, the last two read 3 bits and lead to 0..7 and 8..15. So each next
    // state is reached exactly once per symbol.
    const unsigned k = n - log2Floor(f);
    const std::uint32_t j0 = ((2 * stateCount) >> k) - f;
    for (std::uint32_t j = 0; j < f; ++j, ++state) {
      if (j < j0) {
        visit(state, symbol, k, ((f + j) << k) - stateCount);
      } else {
        // Not reached when one symbol owns all states: k is 0 there, but j0 equals f.
        visit(state, symbol, k - 1, (j - j0) << (k - 1));
      }
    }
  }
  GLOAM_VERIFY(state == stateCount, "the frequencies must sum to the state count");
}

}  // namespace

// Adds in 32 bits, so that a large sum cannot wrap to a valid one in 16.
std::uint32_t frequencySum(std::span<const std::uint16_t> freq) {
  return std::accumulate(freq.begin(), freq.end(), std::uint32_t{0});
}

void buildLiteralDecodeTable(std::span<const std::uint16_t> freq, std::span<LiteralDecodeEntry> table) {
  forEachState(freq, static_cast<std::uint32_t>(table.size()),
               [&](std::uint32_t state, std::size_t symbol, unsigned nbits, std::uint32_t delta) {
                 table[state] = {static_cast<std::uint16_t>(delta), static_cast<std::uint8_t>(nbits),
                                 static_cast<std::uint8_t>(symbol)};
               });
}

void buildValueDecodeTable(std::span<const std::uint16_t> freq, std::span<const std::uint8_t> extraBits,
                           std::span<const std::uint32_t> bases, std::uint32_t stateOffset,
                           std::span<ValueDecodeEntry> table) {
  forEachState(freq, static_cast<std::uint32_t>(table.size()),
               [&](std::uint32_t state, std::size_t symbol, unsigned nbits, std::uint32_t delta) {
                 // Only the next state gets the offset; `state` counts from 0 within this table's
                 // own span.
                 table[state] = {static_cast<std::uint8_t>(nbits + extraBits[symbol]), extraBits[symbol],
                                 static_cast<std::uint16_t>(stateOffset + delta), bases[symbol]};
               });
}

void buildEncodeTable(std::span<const std::uint16_t> freq, std::uint32_t stateCount,
                      std::span<EncodeEntry> table) {
  const unsigned n = log2Floor(stateCount);
  std::int32_t cumulative = 0;
  for (std::size_t symbol = 0; symbol < freq.size(); ++symbol) {
    const std::int32_t f = freq[symbol];
    if (f == 0) {
      table[symbol] = {};
      continue;
    }
    const unsigned k = n - log2Floor(static_cast<std::uint32_t>(f));
    EncodeEntry& e = table[symbol];
    e.k = static_cast<std::uint16_t>(k);
    // With 64 states and f = 5 the threshold is 80 - 64 = 16. State 20 emits its low 4 bits, 4,
    // and moves to 1 + cumulative - 5 + 4, the first state of the symbol's run; decoding there
    // gives 16 + 4 = 20 again.
    e.threshold = static_cast<std::uint16_t>((f << k) - static_cast<std::int32_t>(stateCount));
    e.deltaHigh = cumulative - f + static_cast<std::int32_t>(stateCount >> k);
    // With f == stateCount, k is 0 and every state takes the high branch.
    e.deltaLow = k == 0 ? 0 : cumulative - f + static_cast<std::int32_t>(stateCount >> (k - 1));
    cumulative += f;
  }
}

void normalizeFrequencies(std::span<const std::uint32_t> counts, std::uint32_t stateCount,
                          std::span<std::uint16_t> freq) {
  const unsigned n = log2Floor(stateCount);
  std::uint64_t total = 0;
  for (std::uint32_t c : counts) total += c;
  if (total == 0) {
    std::fill(freq.begin(), freq.end(), std::uint16_t{0});
    freq[0] = static_cast<std::uint16_t>(stateCount);
    return;
  }
  // Each frequency is count * N / total rounded to nearest; the error is then settled on the
  // largest symbol when that is cheap, or spread over all symbols when it is not.
  const std::uint64_t step = (std::uint64_t{1} << 31) / total;
  std::int64_t sum = 0;
  std::uint32_t largest = 0;
  std::size_t largestSymbol = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    // The shift leaves one extra bit for rounding: 3 of 4 counts with 64 states give 96, then 48.
    std::uint32_t f = static_cast<std::uint32_t>((((counts[s] * step) >> (30 - n)) + 1) >> 1);
    // A used symbol without a state could not be encoded.
    if (f == 0 && counts[s] != 0) f = 1;
    freq[s] = static_cast<std::uint16_t>(f);
    sum += f;
    if (f > largest) {
      largest = f;
      largestSymbol = s;
    }
  }
  const std::int64_t remaining = static_cast<std::int64_t>(stateCount) - sum;
  // A shortfall always passes this test, so below there is only an excess, or nothing to settle.
  if (-remaining < static_cast<std::int64_t>(largest / 4)) {
    freq[largestSymbol] = static_cast<std::uint16_t>(freq[largestSymbol] + remaining);
    return;
  }
  std::int64_t excess = -remaining;
  for (int shift = 3; shift >= 0 && excess > 0; --shift) {
    for (std::size_t s = 0; s < freq.size() && excess > 0; ++s) {
      if (freq[s] <= 1) continue;
      // Takes an eighth of what each frequency has above 1, then a quarter, a half and all of it,
      // so none drops to 0; 41 first loses 5.
      const std::int64_t cut = std::min<std::int64_t>((freq[s] - 1) >> shift, excess);
      freq[s] = static_cast<std::uint16_t>(freq[s] - cut);
      excess -= cut;
    }
  }
  GLOAM_VERIFY(excess == 0, "the normalised frequencies must sum to the state count");
}

}  // namespace platform::lzfse::detail
