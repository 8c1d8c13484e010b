/*
 * Compresses mono float audio into packets of 4-bit ADPCM codes, restores it, and measures the
 * loss. The first sample is stored whole in the header and seeds a predictor; each later sample
 * becomes a code for its difference from that predictor, in units of an adaptive step. Encoder and
 * decoder advance the same state through one shared update, so codes must be processed strictly in
 * order, and a wrong code affects the samples after it.
 */
#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace KezIMAADPCMVoiceCodecV1170 {
namespace {

// The published IMA/DVI ADPCM tables.
constexpr std::array<std::int32_t, 89> kStepTable = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole code. The sign bit does not matter, so the two halves are equal: small
// differences move to a finer step, large ones to a coarser one.
constexpr std::array<std::int32_t, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::int32_t kMaxStepIndex = 88;

// Limits the value before the cast, because converting an out-of-range float to an integer is
// undefined. The cast truncates towards zero: 0.5 becomes 16383.5 and then 16383.
std::int32_t quantise(float x) {
  float v = x * 32767.0f;
  // Written so that NaN takes the upper branch.
  if (v < 32767.0f) {
    v = std::max(v, -32768.0f);
  } else {
    v = 32767.0f;
  }
  return static_cast<std::int32_t>(v);
}

// Predictor and step index shared by both directions, so the encoder tracks exactly what a decoder
// will reconstruct.
struct CoderState {
  std::int32_t predictor = 0;
  std::int32_t stepIndex = 0;

  // Expects a code of 0 to 15. Clamping the index keeps the next step lookup inside the table, and
  // clamping the predictor keeps it within 16 bits.
  void apply(std::uint8_t code, std::int32_t diff) {
    if (code & 8) diff = -diff;
    predictor = std::clamp(predictor + diff, -32768, 32767);
    stepIndex = std::clamp(stepIndex + kIndexTable[code], 0, kMaxStepIndex);
  }

  // Picks the code bit by bit: sign, then a whole, a half and a quarter step, subtracting what
  // each bit covers. From predictor 0 and index 0 (step 7), sample 10 sets the 4 bit (3 left) and
  // the 2 bit (0 left). Code 6 thus gives a diff of 0 + 7 + 3 = 10, and the index rises to 6,
  // where the step is 13.
  std::uint8_t encode(std::int32_t sample) {
    std::int32_t d = sample - predictor;
    std::uint8_t code = 0;
    if (d < 0) {
      code = 8;
      d = -d;
    }
    const std::int32_t step = kStepTable[static_cast<std::size_t>(stepIndex)];
    std::int32_t diff = step >> 3;
    if (d >= step) {
      code |= 4;
      d -= step;
      diff += step;
    }
    if (d >= step >> 1) {
      code |= 2;
      d -= step >> 1;
      diff += step >> 1;
    }
    if (d >= step >> 2) {
      code |= 1;
      diff += step >> 2;
    }
    apply(code, diff);
    return code;
  }

  // Must rebuild diff with the same shifts as the encoder. Summing the parts first and shifting
  // once would round differently and let the two predictors drift apart.
  std::int32_t decode(std::uint8_t code) {
    const std::int32_t step = kStepTable[static_cast<std::size_t>(stepIndex)];
    std::int32_t diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    apply(code, diff);
    return predictor;
  }
};

// Shifting byte by byte makes the layout independent of the host's byte order.
void putLittleEndian(std::uint8_t* out, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getLittleEndian(const std::uint8_t* in, int byteCount) {
  std::uint32_t value = 0;
  for (int i = 0; i < byteCount; ++i) value |= std::uint32_t{in[i]} << (8 * i);
  return value;
}

}  // namespace

std::vector<std::uint8_t> encodeFloat32Packet(std::span<const float> samples, std::uint16_t sampleRate) {
  const std::size_t n = samples.size();
  if (n == 0) return {};

  // ceil((n - 1) / 2) code bytes after the header.
  std::vector<std::uint8_t> packet(headerByteCount + n / 2);
  std::uint8_t* out = packet.data();
  const std::int32_t first = quantise(samples[0]);
  putLittleEndian(out + 0, packetMagic, 4);
  putLittleEndian(out + 4, static_cast<std::uint32_t>(std::min<std::size_t>(n, 65535)), 2);
  putLittleEndian(out + 6, sampleRate, 2);
  putLittleEndian(out + 8, static_cast<std::uint16_t>(first), 2);
  out[10] = 0;  // Initial step index.
  out[11] = 0;  // Reserved.

  // Starts from the quantised first sample, exactly as the header stores it, so the decoder begins
  // in the same state.
  CoderState state{first, 0};
  std::uint8_t* codes = out + headerByteCount;
  std::size_t i = 1;
  for (; i + 1 < n; i += 2) {
    // The earlier sample must be encoded first, since each call advances the state. Separate
    // statements fix that order.
    const std::uint8_t low = state.encode(quantise(samples[i]));
    const std::uint8_t high = state.encode(quantise(samples[i + 1]));
    *codes++ = static_cast<std::uint8_t>((high << 4) | low);
  }
  // An even sample count leaves one code over: with n = 4, samples 1 and 2 share a byte and sample
  // 3 sits alone, its high nibble zero.
  if (i < n) *codes = state.encode(quantise(samples[i]));
  return packet;
}

std::optional<DecodedVoice> decodeToFloat32(std::span<const std::uint8_t> packet) {
  if (packet.size() < headerByteCount) return std::nullopt;
  const std::uint8_t* in = packet.data();
  if (getLittleEndian(in, 4) != packetMagic) return std::nullopt;
  const std::size_t count = getLittleEndian(in + 4, 2);
  // Also keeps count - 1 below from wrapping around.
  if (count == 0) return std::nullopt;

  DecodedVoice voice;
  voice.sampleRate = static_cast<double>(getLittleEndian(in + 6, 2));
  // The cast to a signed 16-bit value restores the sign of a negative first sample.
  CoderState state{static_cast<std::int16_t>(getLittleEndian(in + 8, 2)),
                   std::min<std::int32_t>(in[10], kMaxStepIndex)};

  // Only as many samples as the bytes present can carry (at most 65535 from the count field).
  const std::uint64_t codeBytes = packet.size() - headerByteCount;
  // A 14-byte packet has 2 code bytes, so a count of 10 yields 4 codes and 5 samples in all. For
  // an even count that is fully present, count - 1 leaves out the unused last nibble.
  const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(count - 1, codeBytes * 2));
  voice.samples.resize(1 + available);
  float* out = voice.samples.data();
  *out++ = static_cast<float>(state.predictor) / 32767.0f;
  const std::uint8_t* codes = in + headerByteCount;
  for (std::size_t k = 0; k < available; ++k) {
    const std::uint8_t byte = codes[k >> 1];
    const std::uint8_t code =
        (k & 1) ? static_cast<std::uint8_t>(byte >> 4) : static_cast<std::uint8_t>(byte & 0x0F);
    *out++ = static_cast<float>(state.decode(code)) / 32767.0f;
  }
  return voice;
}

double measureSNRDB(std::span<const float> original, std::span<const float> decoded) {
  const std::size_t n = std::min(original.size(), decoded.size());
  if (n == 0) return 0.0;
  double signal = 0.0;
  double noise = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double o = original[i];
    const double e = original[i] - decoded[i];
    signal += o * o;
    noise += e * e;
  }
  // Avoids dividing by zero. The limit applies to the summed squared error, not to the error per
  // sample.
  if (noise <= 1e-12) return 99.0;
  // Both sums cover the same samples, so no averaging is needed: a signal of 100 against noise of
  // 1 gives 20 dB.
  return 10.0 * std::log10(signal / noise);
}

}  // namespace KezIMAADPCMVoiceCodecV1170
