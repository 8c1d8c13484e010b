#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/camera/CameraSource.h"
#include "platform/vision/PersonSegmenter.h"
#include "studio/creator/KezCreatorCameraFeedV1045.h"

namespace {

// The model set-up fetched into the build's resources, or nothing (the benchmark then says so).
std::unique_ptr<platform::vision::PersonSegmenter> modelSegmenter(benchmark::State& state) {
  const auto path = std::filesystem::path(GLOAM_RESOURCES_DIR) / "SelfieSegmentation" /
                    platform::vision::kSelfieSegmentationFile;
  auto segmenter = platform::vision::makeModelPersonSegmenter(path);
  if (!segmenter) {
    state.SkipWithError(segmenter.error().message.c_str());
    return nullptr;
  }
  return segmenter.releaseValue();
}

std::vector<platform::vision::BgraImage> cameraFrames(int width, int height) {
  std::vector<platform::vision::BgraImage> frames;
  for (int i = 0; i < 32; ++i) frames.push_back(platform::syntheticCameraScene(width, height, i));
  return frames;
}

// One 640 x 480 camera frame through the whole facecam pipeline (mirror, segmentation, mask
// scaling, background, blend) on the calling thread, as the feed's queue runs it, with the model
// (range 1 = 1) or the classical fallback. The budget is 10 ms on one core, so 30 frames a second
// leave the game most of a core.
void BM_FacecamPipeline(benchmark::State& state) {
  const auto mode = static_cast<KezFacecamBackgroundModeV1045>(state.range(0));
  auto segmenter = state.range(1) ? modelSegmenter(state) : platform::vision::makeClassicalPersonSegmenter();
  if (!segmenter) return;
  auto feed = KezCreatorCameraFeedV1045::create(nullptr, std::move(segmenter));
  feed->updateSettings(mode, true);
  const auto frames = cameraFrames(640, 480);
  std::size_t next = 0;
  for (auto _ : state) {
    auto out = feed->processFrame(frames[next++ % frames.size()]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::string(facecam_background_mode::rawValue(mode)) +
                 (state.range(1) ? ", model" : ", classical"));
}
BENCHMARK(BM_FacecamPipeline)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond);

// Segmentation alone: the model on a frame of its own input size (256 x 256), and the classical
// segmenter on a camera frame. Goal for the model: 8 ms on one core.
void BM_SelfieSegmentationModel(benchmark::State& state) {
  auto segmenter = modelSegmenter(state);
  if (!segmenter) return;
  const auto frames = cameraFrames(256, 256);
  std::size_t next = 0;
  for (auto _ : state) {
    auto mask = segmenter->segment(frames[next++ % frames.size()]);
    benchmark::DoNotOptimize(mask);
  }
}
BENCHMARK(BM_SelfieSegmentationModel)->Unit(benchmark::kMillisecond);

void BM_PersonSegmenter(benchmark::State& state) {
  auto segmenter = platform::vision::makeClassicalPersonSegmenter();
  const auto frames = cameraFrames(640, 480);
  std::size_t next = 0;
  for (auto _ : state) {
    auto mask = segmenter->segment(frames[next++ % frames.size()]);
    benchmark::DoNotOptimize(mask);
  }
}
BENCHMARK(BM_PersonSegmenter)->Unit(benchmark::kMillisecond);

}  // namespace
