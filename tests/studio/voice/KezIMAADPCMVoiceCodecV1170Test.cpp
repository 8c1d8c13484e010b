/*
 * Checks the voice codec's packet layout byte by byte and its handling of short, altered and
 * extreme input. The tests pass float samples or hand-built bytes through the encoder, decoder and
 * noise measure and compare the results with fixed figures. The layout they pin is the magic at
 * offset 0, little-endian count at 4, rate at 6 and first sample at 8, the step index at 10, an
 * ignored byte at 11, and from 12 two 4-bit codes per byte, low nibble first. They share just the
 * magic and two small helpers, so they can run in any order.
 */
#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"

namespace codec = KezIMAADPCMVoiceCodecV1170;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kMagic = {'C', 'V', 'H', 'V'};

// The first byte of `rest` lands at packet offset 4, so the literals in the tests start with the
// count field.
Bytes withMagic(Bytes rest) {
  Bytes out = kMagic;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The bytes are joined as an int and then narrowed, which restores the sign: 0x01, 0xE0 gives
// 0xE001, which is -8191. The packet must hold at least 10 bytes.
std::int16_t headerFirstSample(const Bytes& packet) {
  return static_cast<std::int16_t>(packet[8] | (packet[9] << 8));
}

TEST(IMAADPCMVoiceCodec, WorkedExamplesEncodeToTheDocumentedBytesAndDecodeBack) {
  struct Case {
    std::vector<float> samples;
    std::uint16_t rate;
    Bytes packet;
    std::vector<float> decoded;
  };
  // In the second case the low nibble 7 at step 7 adds 7 + 3 + 1 = 11. The step then grows to 16,
  // and nibble F subtracts 2 + 16 + 8 + 4 = 30, giving -19.
  const Case cases[] = {
      {{0.25f}, 8000, withMagic({0x01, 0x00, 0x40, 0x1F, 0xFF, 0x1F, 0x00, 0x00}), {8191.0f / 32767.0f}},
      {{0.0f, 0.5f, -0.5f},
       16000,
       withMagic({0x03, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x00, 0xF7}),
       {0.0f, 11.0f / 32767.0f, -19.0f / 32767.0f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codec::encodeFloat32Packet(c.samples, c.rate), c.packet);
    const auto decoded = codec::decodeToFloat32(c.packet);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->samples, c.decoded);
    EXPECT_EQ(decoded->sampleRate, static_cast<double>(c.rate));
  }
}

TEST(IMAADPCMVoiceCodec, PacketSizeIsTwelveBytesPlusHalfTheRemainingSamples) {
  // The first sample sits in the header and the other n - 1 take half a byte each, rounded up: 342
  // samples need 12 + 171 = 183 bytes. No samples give no packet at all, not a bare header.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {1, 12}, {2, 13}, {3, 13}, {4, 14}, {342, 183}, {960, 492}, {70000, 35012},
  };
  for (const auto& [count, size] : cases) {
    const std::vector<float> samples(count, 0.1f);
    const Bytes packet = codec::encodeFloat32Packet(samples, 16000);
    EXPECT_EQ(packet.size(), size) << count;
    // An even count leaves an odd number of codes, so the last byte holds one code and its high
    // nibble must stay zero.
    if (count % 2 == 0 && count > 0) {
      EXPECT_EQ(packet.back() >> 4, 0) << "lone last code in the low nibble";
    }
  }
}

TEST(IMAADPCMVoiceCodec, SamplesAreClampedAndTruncatedTowardZeroBeforeCoding) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Scaling is by 32767 and the clamp comes after it, so -1.0 gives -32767 and only values below
  // that reach -32768. 0.25 scales to 8191.75 and loses its fraction. NaN has to come out as a
  // fixed value, the upper limit.
  const std::pair<float, std::int16_t> cases[] = {
      {0.25f, 8191},   {-0.25f, -8191}, {1.0f, 32767}, {-1.0f, -32767}, {2.0f, 32767},
      {-3.0f, -32768}, {nan, 32767},    {inf, 32767},  {-inf, -32768},  {-0.0f, 0},
  };
  for (const auto& [sample, quantised] : cases) {
    const Bytes packet = codec::encodeFloat32Packet(std::vector<float>{sample}, 8000);
    ASSERT_EQ(packet.size(), 12u);
    EXPECT_EQ(headerFirstSample(packet), quantised) << sample;
  }
}

TEST(IMAADPCMVoiceCodec, DecoderRefusesShortForeignAndEmptyPackets) {
  const Bytes valid = codec::encodeFloat32Packet(std::vector<float>{0.1f, 0.2f, 0.3f}, 16000);
  Bytes foreign = valid;
  std::memcpy(foreign.data(), "PCHV", 4);  // the player-state magic
  Bytes zeroCount = valid;
  zeroCount[4] = zeroCount[5] = 0;

  EXPECT_TRUE(codec::encodeFloat32Packet({}, 16000).empty());
  EXPECT_FALSE(codec::decodeToFloat32({}));
  EXPECT_FALSE(codec::decodeToFloat32(std::span(valid).first(11)));
  EXPECT_FALSE(codec::decodeToFloat32(foreign));
  EXPECT_FALSE(codec::decodeToFloat32(zeroCount));
  // Twelve bytes are enough although the count still says 3, because the header alone carries one
  // sample.
  EXPECT_TRUE(codec::decodeToFloat32(std::span(valid).first(12)));
}

TEST(IMAADPCMVoiceCodec, TruncatedPacketsGiveTheSamplesTheirBytesHold) {
  std::vector<float> samples(100);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(static_cast<float>(i) * 0.3f) * 0.6f;
  const Bytes packet = codec::encodeFloat32Packet(samples, 16000);
  const auto full = codec::decodeToFloat32(packet);
  ASSERT_TRUE(full);
  ASSERT_EQ(full->samples.size(), 100u);

  // A cut packet yields 1 + 2 * (bytes - 12) samples: 20 bytes give 17, and 61 of the full 62 give
  // 99.
  const std::pair<std::size_t, std::size_t> cuts[] = {{12, 1}, {13, 3}, {20, 17}, {61, 99}};
  for (const auto& [bytes, count] : cuts) {
    const auto cut = codec::decodeToFloat32(std::span(packet).first(bytes));
    ASSERT_TRUE(cut) << bytes;
    ASSERT_EQ(cut->samples.size(), count) << bytes;
    // Decoding runs forward from the header, so losing the tail must leave the earlier samples
    // exactly equal.
    EXPECT_TRUE(std::equal(cut->samples.begin(), cut->samples.end(), full->samples.begin())) << bytes;
  }

  // Bytes beyond the count are ignored.
  Bytes padded = packet;
  padded.resize(packet.size() + 50, 0x77);
  EXPECT_EQ(codec::decodeToFloat32(padded)->samples, full->samples);
}

TEST(IMAADPCMVoiceCodec, CountFieldSaturatesButEveryCodeIsWritten) {
  std::vector<float> samples(70000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = std::sin(static_cast<float>(i) * 0.05f) * 0.5f;
  const Bytes packet = codec::encodeFloat32Packet(samples, 16000);
  // The 69999 codes after the first sample fill 35000 bytes, but the 16-bit count stops at 65535
  // and the decoder goes by the count.
  ASSERT_EQ(packet.size(), 12u + 35000u);
  EXPECT_EQ(packet[4], 0xFF);
  EXPECT_EQ(packet[5], 0xFF);
  const auto decoded = codec::decodeToFloat32(packet);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->samples.size(), 65535u);
}

TEST(IMAADPCMVoiceCodec, StepIndexAboveTheTableIsClampedAndTheReservedByteIgnored) {
  const Bytes packet = codec::encodeFloat32Packet(std::vector<float>{0.0f, 0.5f, -0.5f, 0.25f, 0.1f}, 16000);
  Bytes at88 = packet;
  at88[10] = 88;
  Bytes at200 = packet;
  at200[10] = 200;
  at200[11] = 0x5A;
  const auto expected = codec::decodeToFloat32(at88);
  const auto clamped = codec::decodeToFloat32(at200);
  ASSERT_TRUE(expected && clamped);
  EXPECT_EQ(clamped->samples, expected->samples);
  // Shows that the step index byte really matters; otherwise the equality above would hold even if
  // the decoder ignored it.
  EXPECT_NE(expected->samples, codec::decodeToFloat32(packet)->samples);
}

TEST(IMAADPCMVoiceCodec, DecodedSamplesStayWithinTheSixteenBitRangeForAnyCodes) {
  // Every code byte at its extreme drives the predictor into both clamps.
  for (const std::uint8_t fill : {std::uint8_t{0x77}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
    // The count of 255 is the header sample plus 254 codes, which is exactly the 127 bytes filled
    // in below.
    Bytes packet = withMagic({0xFF, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x00, 0x00});
    packet.resize(12 + 127, fill);
    const auto decoded = codec::decodeToFloat32(packet);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->samples.size(), 255u);
    for (const float s : decoded->samples) {
      EXPECT_GE(s, -32768.0f / 32767.0f);
      EXPECT_LE(s, 1.0f);
    }
  }
}

TEST(IMAADPCMVoiceCodec, SignalToNoiseMeasure) {
  const std::vector<float> ramp = {0.1f, -0.2f, 0.3f, -0.4f};
  const std::vector<float> zeros(4, 0.0f);
  const std::vector<float> halfError = {0.05f, -0.1f, 0.15f, -0.2f};
  // The first argument is the reference signal. Zero noise would divide by zero, so it reports 99
  // dB, while a silent reference with noise gives the logarithm of zero, minus infinity.
  EXPECT_EQ(codec::measureSNRDB(ramp, ramp), 99.0);
  EXPECT_EQ(codec::measureSNRDB({}, ramp), 0.0);
  EXPECT_EQ(codec::measureSNRDB(zeros, ramp), -std::numeric_limits<double>::infinity());
  // Half of every sample wrong: the noise is a quarter of the signal, 6.02 dB.
  EXPECT_NEAR(codec::measureSNRDB(ramp, halfError), 10.0 * std::log10(4.0), 1e-6);
  // Only the common length counts.
  EXPECT_EQ(codec::measureSNRDB(ramp, std::vector<float>{0.1f, -0.2f}), 99.0);
}

TEST(IMAADPCMVoiceCodec, LoopbackTestVoiceCodesTo492BytesAt19Point31Decibels) {
  const std::vector<float> wave =
      KezSpatialProximityVoiceDSPV1020::generateTestVoiceWave(420.0f, 0.06f, 16000.0f);
  ASSERT_EQ(wave.size(), 960u);
  const Bytes packet = codec::encodeFloat32Packet(wave, 16000);
  EXPECT_EQ(packet.size(), 492u);
  const auto decoded = codec::decodeToFloat32(packet);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->samples.size(), 960u);
  const double snr = codec::measureSNRDB(wave, decoded->samples);
  EXPECT_NEAR(snr, 19.31, 0.005);
  EXPECT_GE(snr, 18.0);
  // 1920 is the size of 960 samples as 16-bit PCM, so the ratio is 1920 / 492, about 3.9.
  EXPECT_GE(1920.0 / static_cast<double>(packet.size()), 3.4);
}

}  // namespace
