// Checks the voice codec's decoding against FFmpeg's own IMA ADPCM decoder, fed the same nibbles.
//
// FFmpeg's QuickTime IMA decoder computes each difference with the same shifts as the voice codec
// (its Microsoft IMA decoder multiplies instead, which rounds differently). A QuickTime block is a
// 16-bit big-endian header, the top nine bits of the predictor and a 7-bit step index, followed by
// 64 codes with the earlier sample in the low nibble, as in a voice packet. The decoder keeps its
// own predictor across blocks while a header agrees with it to within 127 and names the same step
// index, so headers built from its previous output and from the codes' step-index walk leave it
// decoding the whole code stream from its own state.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"

namespace codec = KezIMAADPCMVoiceCodecV1170;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

constexpr std::size_t kCodesPerBlock = 64;
constexpr std::array<int, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The codes of a voice packet, in sample order.
std::vector<std::uint8_t> codesOf(const Bytes& packet, std::size_t sampleCount) {
  std::vector<std::uint8_t> codes;
  for (std::size_t k = 0; k + 1 < sampleCount; ++k) {
    const std::uint8_t byte = packet[12 + k / 2];
    codes.push_back(k % 2 == 0 ? byte & 0x0F : byte >> 4);
  }
  return codes;
}

// FFmpeg's decoding of the codes, starting from the predictor `first` (a multiple of 128, which a
// block header can carry exactly) and step index 0.
std::optional<std::vector<std::int16_t>> decodeWithLibavcodec(const std::vector<std::uint8_t>& codes,
                                                              std::int16_t first) {
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_QT);
  if (decoder == nullptr) return std::nullopt;
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(decoder));
  av_channel_layout_default(&context->ch_layout, 1);
  context->sample_rate = 16000;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());

  std::vector<std::int16_t> out;
  std::int32_t predictor = first;
  int stepIndex = 0;
  for (std::size_t start = 0; start < codes.size(); start += kCodesPerBlock) {
    std::array<std::uint8_t, 2 + kCodesPerBlock / 2> block{};
    const auto header = static_cast<std::uint16_t>((predictor & ~0x7F) | stepIndex);
    block[0] = static_cast<std::uint8_t>(header >> 8);
    block[1] = static_cast<std::uint8_t>(header);
    const std::size_t end = std::min(start + kCodesPerBlock, codes.size());
    for (std::size_t k = start; k < end; ++k) {
      block[2 + (k - start) / 2] |= static_cast<std::uint8_t>(codes[k] << ((k - start) % 2 == 0 ? 0 : 4));
      stepIndex = std::clamp(stepIndex + kIndexTable[codes[k]], 0, 88);
    }
    // Zero codes pad the last block; they move the step index, but no block follows.
    if (av_new_packet(packet.get(), static_cast<int>(block.size())) < 0) return std::nullopt;
    std::copy(block.begin(), block.end(), packet->data);
    if (avcodec_send_packet(context.get(), packet.get()) < 0) return std::nullopt;
    av_packet_unref(packet.get());
    if (avcodec_receive_frame(context.get(), frame.get()) < 0) return std::nullopt;
    if (frame->format != AV_SAMPLE_FMT_S16P && frame->format != AV_SAMPLE_FMT_S16) return std::nullopt;
    if (frame->nb_samples != static_cast<int>(kCodesPerBlock)) return std::nullopt;
    const auto* samples = reinterpret_cast<const std::int16_t*>(frame->extended_data[0]);
    out.insert(out.end(), samples, samples + (end - start));
    predictor = out.back();
    av_frame_unref(frame.get());
  }
  return out;
}

std::vector<float> testSignal(std::size_t count, std::uint32_t seed) {
  // Speech-like tones, silence, full-scale square steps and noise, so that every code and both
  // ends of the step table are reached.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> signal(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    switch ((i / 400) % 4) {
      case 0:
        signal[i] = 0.5f * std::sin(6.283185f * 300.0f * t) + 0.2f * std::sin(6.283185f * 2200.0f * t);
        break;
      case 1:
        signal[i] = 0.0f;
        break;
      case 2:
        signal[i] = ((i / 7) % 2 == 0) ? 1.2f : -1.2f;
        break;
      default:
        signal[i] = noise(random);
        break;
    }
  }
  return signal;
}

TEST(IMAADPCMAgainstLibavcodec, SameSamplesFromTheSameNibbles) {
  if (avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_QT) == nullptr) {
    GTEST_SKIP() << "this libavcodec has no QuickTime IMA ADPCM decoder";
  }
  struct Case {
    std::size_t count;
    float firstSample;  // quantises to a multiple of 128: 0 and -32768
  };
  const Case cases[] = {{2, 0.0f},    {3, 0.0f},    {65, 0.0f},    {342, 0.0f},
                        {960, -1.5f}, {4001, 0.0f}, {20000, -1.5f}};
  for (const Case& c : cases) {
    std::vector<float> signal = testSignal(c.count, static_cast<std::uint32_t>(c.count));
    signal[0] = c.firstSample;
    const Bytes packet = codec::encodeFloat32Packet(signal, 16000);
    const auto ours = codec::decodeToFloat32(packet);
    ASSERT_TRUE(ours) << c.count;
    ASSERT_EQ(ours->samples.size(), c.count);

    const auto first = static_cast<std::int16_t>(std::lround(ours->samples[0] * 32767.0f));
    ASSERT_EQ(first % 128, 0);
    const auto theirs = decodeWithLibavcodec(codesOf(packet, c.count), first);
    ASSERT_TRUE(theirs) << "libavcodec refused the codes of " << c.count << " samples";
    ASSERT_EQ(theirs->size(), c.count - 1);
    for (std::size_t i = 1; i < c.count; ++i) {
      // Our samples are the predictor over 32767; scaling back recovers the integer exactly.
      const auto predictor = static_cast<std::int32_t>(std::lround(ours->samples[i] * 32767.0f));
      ASSERT_EQ(predictor, (*theirs)[i - 1]) << "sample " << i << " of " << c.count;
    }
  }
}

}  // namespace
