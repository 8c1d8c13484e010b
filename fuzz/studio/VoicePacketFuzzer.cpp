// Feeds arbitrary bytes to the voice-packet decoder as if a peer had sent them, and the same bytes
// read as float samples to the encoder.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"

namespace codec = KezIMAADPCMVoiceCodecV1170;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = codec::decodeToFloat32(std::span(data, size));
  if (decoded) {
    const std::size_t count = data[4] | (data[5] << 8);
    if (decoded->samples.empty() || decoded->samples.size() > count) __builtin_trap();
    if (decoded->samples.size() > 1 + 2 * (size - codec::headerByteCount)) __builtin_trap();
    for (const float s : decoded->samples) {
      if (!(s >= -32768.0f / 32767.0f && s <= 1.0f)) __builtin_trap();
    }
    // Coding the decoded samples again keeps their number.
    const auto packet = codec::encodeFloat32Packet(decoded->samples, 16000);
    const auto again = codec::decodeToFloat32(packet);
    if (!again || again->samples.size() != decoded->samples.size()) __builtin_trap();
  }

  // The same bytes as samples, NaNs and infinities included.
  std::vector<float> samples(size / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * sizeof(float));
  const auto packet = codec::encodeFloat32Packet(samples, 8000);
  if (packet.size() != (samples.empty() ? 0 : codec::headerByteCount + samples.size() / 2)) __builtin_trap();
  if (!samples.empty()) {
    const auto back = codec::decodeToFloat32(packet);
    if (!back || back->samples.size() != samples.size()) __builtin_trap();
  }
  return 0;
}
