// The trailer's stages on this machine, each alone and then end to end:
//
// - BM_TrailerRenderFrame: one 1920 x 1080 offscreen frame of the game (encode, GPU, read-back).
// - BM_TrailerColourConversion: BGRA to 4:2:0 YUV at 1080p, the conversion the movie writer does.
// - BM_TrailerEncode: frames handed to the movie writer and encoded (H.264 High, 13.5 Mbit/s),
//   conversion included; frames per second of the writer alone.
// - BM_TrailerEndToEnd: the whole 900-frame trailer through the real renderer; fps overall.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "../support/GameScene.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/ship/VistrelTrailerRenderer.h"
#include "engine/vault/VistrelMeshVault.h"
#include "game/GloamholdWorld.h"
#include "platform/media/MovieWriter.h"

namespace {

namespace gpu = platform::gpu;
namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using Fixture = benchsupport::GameScene;

Fixture& fixture() {
  static Fixture shared("trailer");
  return shared;
}

// A frame with detail everywhere, so the encoder has real work (a flat frame encodes for free).
std::vector<std::uint8_t> busyFrame(int seed) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
  for (std::size_t i = 0; i < frame.size(); i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const auto pixel = static_cast<std::uint8_t>((i / 4 % kWidth) / 8 + (x & 31));
    frame[i] = pixel;
    frame[i + 1] = static_cast<std::uint8_t>(pixel / 2 + 40);
    frame[i + 2] = static_cast<std::uint8_t>(200 - pixel / 3);
    frame[i + 3] = 255;
  }
  return frame;
}

void BM_TrailerRenderFrame(benchmark::State& state) {
  auto& f = fixture();
  if (!f.renderer) {
    state.SkipWithError("no headless GPU device, generated vault or renderer");
    return;
  }
  for (auto _ : state) {
    const auto frame = f.renderer->renderOffscreenRetinaFrame(kWidth, kHeight);
    if (!frame.image) {
      state.SkipWithError("the offscreen frame has no image");
      return;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrailerRenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_TrailerColourConversion(benchmark::State& state) {
  const auto frame = busyFrame(1);
  SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> y(static_cast<std::size_t>(kWidth) * kHeight);
  std::vector<std::uint8_t> u(y.size() / 4);
  std::vector<std::uint8_t> v(y.size() / 4);
  const std::uint8_t* src[] = {frame.data()};
  const int srcStride[] = {kWidth * 4};
  std::uint8_t* dst[] = {y.data(), u.data(), v.data()};
  const int dstStride[] = {kWidth, kWidth / 2, kWidth / 2};
  for (auto _ : state) {
    sws_scale(scaler, src, srcStride, 0, kHeight, dst, dstStride);
    benchmark::DoNotOptimize(y.data());
  }
  sws_freeContext(scaler);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrailerColourConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrailerEncode(benchmark::State& state) {
  const fs::path out =
      fs::temp_directory_path() / ("gloam-trailer-encode-" + std::to_string(::getpid()) + ".mp4");
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(busyFrame(i));
  platform::MovieWriterSettings settings;
  settings.video.width = kWidth;
  settings.video.height = kHeight;
  settings.video.frameRate = {60, 1};
  settings.video.bitRate = 13'500'000;
  settings.video.keyFrameInterval = 60;
  settings.video.encoderThreads = 0;
  std::int64_t pts = 0;
  {
    platform::MovieWriter writer(out, settings);
    for (auto _ : state) {
      writer.appendVideoFrame(frames[pts % frames.size()].data(), kWidth * 4, pts);
      ++pts;
    }
    writer.finish();  // the encoder's tail is part of the cost
  }
  fs::remove(out);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrailerEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

void BM_TrailerEndToEnd(benchmark::State& state) {
  auto& f = fixture();
  if (!f.renderer) {
    state.SkipWithError("no headless GPU device, generated vault or renderer");
    return;
  }
  const fs::path out = f.root / "trailer.mp4";
  for (auto _ : state) {
    const auto result = VistrelSubmissionMediaForge::render1080p60StereoTrailer(
        *f.world, VistrelSubmissionMediaForge::offscreenRendererOf(*f.renderer), out);
    benchmark::DoNotOptimize(result.bytes);
  }
  state.counters["fps"] =
      benchmark::Counter(900.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrailerEndToEnd)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
