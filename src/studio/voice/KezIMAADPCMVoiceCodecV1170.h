#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Mono voice blocks as self-describing packets of 4-bit IMA ADPCM codes, about a quarter of the size
// of 16-bit PCM. Every operation is pure and may run on any thread.
//
// Packet (little-endian): magic, sample count (u16, saturated), sample rate (u16), first sample
// (i16, also the initial predictor), initial step index (u8), reserved (u8), then the codes of
// samples 2...n two per byte, the earlier in the low nibble.
namespace KezIMAADPCMVoiceCodecV1170 {

// "VHVC" read from the most significant byte; a packet starts with the bytes C, V, H, V.
inline constexpr std::uint32_t packetMagic = 0x56485643;
inline constexpr std::size_t headerByteCount = 12;

struct DecodedVoice {
  std::vector<float> samples;
  double sampleRate = 0.0;
};

// Samples are clamped to -1...1 (NaN to 1). No samples give an empty buffer without a header. Past
// 65535 samples every code is still written, though the count field says 65535.
std::vector<std::uint8_t> encodeFloat32Packet(std::span<const float> samples, std::uint16_t sampleRate);

// Absent for fewer than 12 bytes, another magic or a count of 0. A packet that ends early yields
// the samples its bytes hold; a step index above 88 is read as 88.
std::optional<DecodedVoice> decodeToFloat32(std::span<const std::uint8_t> packet);

// Signal to coding error over the common length, in decibels: 99 for a (near) perfect match, 0 for
// empty input, negative infinity for a silent original against a non-silent decode.
double measureSNRDB(std::span<const float> original, std::span<const float> decoded);

}  // namespace KezIMAADPCMVoiceCodecV1170
