/*
 * Measures the throughput of the ADPCM voice packet encoder and decoder and of the mono-to-stereo
 * spatialiser. Each benchmark builds its input from the same synthetic wave before its timed loop,
 * at the block length given by its Arg. Rates are counted in mono samples, so results compare
 * across block lengths.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"
#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"

namespace {

// Speech-band test voice, repeated to the block length: 342 samples is one captured 1024-frame
// buffer at 48 kHz thinned to 16 kHz, 960 the loopback test block, 65535 the largest packet.
std::vector<float> voiceBlock(std::int64_t count) {
  const std::vector<float> wave =
      KezSpatialProximityVoiceDSPV1020::generateTestVoiceWave(420.0f, 1.0f, 16000.0f);
  std::vector<float> block(static_cast<std::size_t>(count));
  // The index wraps round the one-second wave: at 16,000 samples, a 65535 block holds four full
  // passes and 1,535 samples more.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = wave[i % wave.size()];
  return block;
}

void BM_AdpcmEncode(benchmark::State& state) {
  const std::vector<float> block = voiceBlock(state.range(0));
  for (auto _ : state) {
    auto packet = KezIMAADPCMVoiceCodecV1170::encodeFloat32Packet(block, 16000);
    benchmark::DoNotOptimize(packet.data());
    // With the data pointer escaped above, this forces the packet's writes to be carried out.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));  // items are samples
}
BENCHMARK(BM_AdpcmEncode)->Arg(342)->Arg(960)->Arg(65535);

void BM_AdpcmDecode(benchmark::State& state) {
  // The packet is encoded once, outside the timed loop, so the encoder's cost stays out of the
  // decode figure.
  const auto packet = KezIMAADPCMVoiceCodecV1170::encodeFloat32Packet(voiceBlock(state.range(0)), 16000);
  for (auto _ : state) {
    auto voice = KezIMAADPCMVoiceCodecV1170::decodeToFloat32(packet);
    benchmark::DoNotOptimize(voice->samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));  // items are samples
}
BENCHMARK(BM_AdpcmDecode)->Arg(342)->Arg(960)->Arg(65535);

void BM_SpatializeMonoVoice(benchmark::State& state) {
  const std::vector<float> block = voiceBlock(state.range(0));
  for (auto _ : state) {
    auto mix = KezSpatialProximityVoiceDSPV1020::spatializeMonoVoice(
        block, 16000.0f, {0, 0, 0}, {1, 0, 0}, {5.2f, 0, -1}, {0, 0, 3}, 1, 0.24f, 32.0f);
    benchmark::DoNotOptimize(mix.stereoInterleavedPCM.data());
  }
  // Counts mono input samples, although the mix holds two interleaved channels.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpatializeMonoVoice)->Arg(342)->Arg(960);

}  // namespace
