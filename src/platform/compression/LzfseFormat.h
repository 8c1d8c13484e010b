/*
 * Defines the numbers that the LZFSE and LZVN coders must agree on: block magics, header sizes,
 * symbol and state counts, value limits, and the tables that split an L, M or D value into a
 * symbol and extra bits. The bases are derived from the extra-bit counts at compile time and
 * checked against the limits, and the load and store helpers work at any alignment.
 */
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Constants and small helpers shared by the block decoders and encoders.
namespace platform::lzfse::detail {

static_assert(std::endian::native == std::endian::little, "the codec loads little-endian words directly");

inline constexpr std::uint32_t kEndOfStreamMagic = 0x24787662;  // "bvx$"
inline constexpr std::uint32_t kRawMagic = 0x2d787662;          // "bvx-"
inline constexpr std::uint32_t kLzvnMagic = 0x6e787662;         // "bvxn"
inline constexpr std::uint32_t kLzfseV1Magic = 0x31787662;      // "bvx1"
inline constexpr std::uint32_t kLzfseV2Magic = 0x32787662;      // "bvx2"

inline constexpr std::size_t kRawHeaderSize = 8;
inline constexpr std::size_t kLzvnHeaderSize = 12;
inline constexpr std::size_t kV1HeaderSize = 772;
inline constexpr std::size_t kV2FixedHeaderSize = 32;
inline constexpr std::size_t kLmdPaddingBytes = 8;

inline constexpr int kLiteralSymbols = 256;
// State counts are powers of two, and their logarithm bounds the state bits per symbol: 10 here, 6
// for L and M, 8 for D. The block writer's buffer sizes rest on these.
inline constexpr int kLiteralStates = 1024;
inline constexpr int kLSymbols = 20;
inline constexpr int kLStates = 64;
inline constexpr int kMSymbols = 20;
inline constexpr int kMStates = 64;
inline constexpr int kDSymbols = 64;
inline constexpr int kDStates = 256;
// Frequencies are stored L, M, D, literals, one after another.
inline constexpr int kLFrequencyOffset = 0;
// The offsets come to 0, 20, 40 and 104, for 360 entries in all.
inline constexpr int kMFrequencyOffset = kLFrequencyOffset + kLSymbols;
inline constexpr int kDFrequencyOffset = kMFrequencyOffset + kMSymbols;
inline constexpr int kLiteralFrequencyOffset = kDFrequencyOffset + kDSymbols;
inline constexpr int kFrequencyCount = kLiteralFrequencyOffset + kLiteralSymbols;

inline constexpr std::uint32_t kMaxBlockLiterals = 40000;
inline constexpr std::uint32_t kMaxBlockMatches = 10000;
inline constexpr std::uint32_t kMaxL = 315;
inline constexpr std::uint32_t kMaxM = 2359;
inline constexpr std::uint32_t kMaxD = 262139;
inline constexpr std::uint32_t kMaxLzvnDistance = 65535;

// Symbols 0 to 15 stand for the value itself; the last four cover ranges of 4, 8, 32 and 256
// values.
inline constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits = [] {
  std::array<std::uint8_t, kDSymbols> bits{};
  for (int s = 0; s < kDSymbols; ++s) bits[s] = static_cast<std::uint8_t>(s / 4);
  return bits;
}();

// Each symbol's base is the sum of the ranges of the symbols before it.
template <std::size_t N>
constexpr std::array<std::uint32_t, N> basesFromExtraBits(const std::array<std::uint8_t, N>& extra) {
  std::array<std::uint32_t, N> base{};
  // For L, symbols 16 to 19 get bases 16, 20, 28 and 60. The block writer's symbol functions
  // repeat these steps in code, so change both together.
  for (std::size_t s = 1; s < N; ++s) base[s] = base[s - 1] + (std::uint32_t{1} << extra[s - 1]);
  return base;
}
inline constexpr auto kLBase = basesFromExtraBits(kLExtraBits);
inline constexpr auto kMBase = basesFromExtraBits(kMExtraBits);
inline constexpr auto kDBase = basesFromExtraBits(kDExtraBits);
// The last base plus its largest extra value must be the limit: 60 + 255 = 315 for L.
static_assert(kLBase[kLSymbols - 1] + 255 == kMaxL);
static_assert(kMBase[kMSymbols - 1] + 2047 == kMaxM);
static_assert(kDBase[kDSymbols - 1] + 32767 == kMaxD);

// The load helpers check no bounds; the caller must know that the bytes are there.
inline std::uint16_t loadU16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint32_t loadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint64_t loadU64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void storeU64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

// The count must stay below 64, since a full-width shift is undefined; 0 gives 0 and 3 gives 7.
inline constexpr std::uint64_t lowBits(unsigned count) { return (std::uint64_t{1} << count) - 1; }

}  // namespace platform::lzfse::detail
