#include <benchmark/benchmark.h>

#include "platform/camera/CameraSource.h"
#include "platform/vision/PersonSegmenter.h"
#include "studio/creator/KezCreatorCameraFeedV1045.h"

namespace {

// One 640 x 480 camera frame through the whole facecam pipeline (mirror, segmentation, mask
// scaling, background, blend) on the calling thread, as the feed's queue runs it. The budget is
// 10 ms on one core, so 30 frames a second leave the game most of a core.
void BM_FacecamPipeline(benchmark::State& state) {
  const auto mode = static_cast<KezFacecamBackgroundModeV1045>(state.range(0));
  auto feed = KezCreatorCameraFeedV1045::create(nullptr, platform::vision::makeClassicalPersonSegmenter());
  feed->updateSettings(mode, true);
  std::vector<platform::vision::BgraImage> frames;
  for (int i = 0; i < 32; ++i) frames.push_back(platform::syntheticCameraScene(640, 480, i));
  std::size_t next = 0;
  for (auto _ : state) {
    auto out = feed->processFrame(frames[next++ % frames.size()]);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  state.SetLabel(std::string(facecam_background_mode::rawValue(mode)));
}
BENCHMARK(BM_FacecamPipeline)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_PersonSegmenter(benchmark::State& state) {
  auto segmenter = platform::vision::makeClassicalPersonSegmenter();
  std::vector<platform::vision::BgraImage> frames;
  for (int i = 0; i < 32; ++i) frames.push_back(platform::syntheticCameraScene(640, 480, i));
  std::size_t next = 0;
  for (auto _ : state) {
    auto mask = segmenter->segment(frames[next++ % frames.size()]);
    benchmark::DoNotOptimize(mask);
  }
}
BENCHMARK(BM_PersonSegmenter)->Unit(benchmark::kMillisecond);

}  // namespace
