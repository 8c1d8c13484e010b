#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "engine/shell/VistrelRecordingCapture.h"
#include "platform/gpu/Gpu.h"
#include "studio/creator/StudioScreenRecorder.h"

namespace {

namespace gpu = platform::gpu;

// What recording costs the frame loop's thread per 1280 x 720 frame: encoding the read-back copy
// into the frame's command buffer, and later handing the finished copy to the encoder (one copy
// out of the pixel buffer). The GPU's work and the encoder's thread are not timed; they run
// beside the loop. The target is under 1 ms.
void BM_RecorderMainThreadPerFrame(benchmark::State& state) {
  auto device = gpu::createHeadlessDevice();
  if (!device) {
    state.SkipWithError("no headless GL device");
    return;
  }
  auto queue = device->makeCommandQueue();
  gpu::TextureDescriptor desc;
  desc.format = gpu::PixelFormat::bgra8Unorm;
  desc.width = 1280;
  desc.height = 720;
  desc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
  auto frame = device->makeTexture(desc);
  platform::ManualClock clock(10.0);
  auto recorder = std::make_shared<StudioScreenRecorder>(StudioScreenRecorder::Options{.clock = &clock});
  recorder->setFrameSize(1280, 720);
  recorder->startRecording([](std::optional<std::string>) {});
  VistrelRecordingCapture capture(device, recorder);

  using Clock = std::chrono::steady_clock;
  double encodeMs = 0, flushMs = 0, deliverMs = 0;
  for (auto _ : state) {
    clock.advance(1.0 / 30);
    // The encoder keeps up on a real machine; here it is waited for outside the timing.
    while (!recorder->wantsFrame(clock.monotonicSeconds()))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto commands = queue->makeCommandBuffer();
    const auto t0 = Clock::now();
    capture.capture(*commands, *frame, clock.monotonicSeconds());
    const auto t1 = Clock::now();
    // With a software GL driver the copy itself runs here, on the CPU; a GPU does it on its own.
    commands->commit();
    const auto t2 = Clock::now();
    commands->waitUntilCompleted();
    const auto t3 = Clock::now();
    capture.deliverFinished();
    const auto t4 = Clock::now();
    encodeMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    flushMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    deliverMs += std::chrono::duration<double, std::milli>(t4 - t3).count();
    state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t2 - t1) + (t4 - t3)).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["encode_ms"] = encodeMs / n;
  state.counters["commit_ms"] = flushMs / n;
  state.counters["deliver_ms"] = deliverMs / n;
  state.counters["recorded"] = static_cast<double>(recorder->framesRecorded());
  recorder->stopRecording("/tmp/gloamhold-bench-recording.mp4", [](std::optional<std::string>) {});
}
BENCHMARK(BM_RecorderMainThreadPerFrame)->Unit(benchmark::kMillisecond)->Iterations(120)->UseManualTime();

}  // namespace
