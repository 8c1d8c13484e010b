// Frames of the opening board (the game's world, the generated vault) on the headless GPU device,
// llvmpipe where there is no GPU:
//
// - BM_OffscreenFrame: whole offscreen frames, encode to read-back, one after the other; fps.
// - BM_LiveFrames: the live loop drawing into a 1280 x 720 drawable with up to three frames in
//   flight, as the window does; fps.
// - BM_FramePreparation: our per-frame CPU work before the passes: the world's scene population
//   into a fresh builder, the packing into an instance ring and the uniform build.
// - BM_LiveFrameCallerCpu: CPU time of the draw callback on its own thread (preparation, encoding of
//   the four passes, commit); the GPU's work runs on the driver's threads and is waited for outside
//   the timing. On llvmpipe the driver also shades vertices and bins triangles on this thread inside
//   the draw calls; run with GALLIUM_NOOP=1 to leave that out and see our share alone:
//       GALLIUM_NOOP=1 bench_render --benchmark_filter='Preparation|CallerCpu'

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "../support/GameScene.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/vault/VistrelMeshVault.h"
#include "game/GloamholdWorld.h"

namespace {

namespace gpu = platform::gpu;

class TextureView final : public VistrelRenderView {
 public:
  TextureView(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    gpu::TextureDescriptor desc;
    desc.format = gpu::PixelFormat::bgra8Unorm;
    desc.width = width;
    desc.height = height;
    desc.usage = gpu::TextureUsage::renderTarget | gpu::TextureUsage::shaderRead;
    texture_ = device.makeTexture(desc);
  }
  double drawableWidth() const override { return texture_->width(); }
  double drawableHeight() const override { return texture_->height(); }
  std::optional<VistrelViewDrawable> currentDrawable() override {
    return VistrelViewDrawable{texture_, nullptr};
  }

 private:
  std::shared_ptr<gpu::Texture> texture_;
};

using Fixture = benchsupport::GameScene;

Fixture& fixture() {
  static Fixture shared("render");
  return shared;
}

bool ready(benchmark::State& state) {
  if (!fixture().renderer) {
    state.SkipWithError("no headless GPU device, generated vault or renderer");
    return false;
  }
  return true;
}

void BM_OffscreenFrame(benchmark::State& state) {
  if (!ready(state)) return;
  auto& renderer = *fixture().renderer;
  double gpuMs = 0.0;
  for (auto _ : state) {
    const VistrelOffscreenFrame frame = renderer.renderOffscreenRetinaFrame(state.range(0), state.range(1));
    if (!frame.image) {
      state.SkipWithError("the offscreen frame has no image");
      return;
    }
    gpuMs += frame.gpuMs;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["gpuMs"] = gpuMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OffscreenFrame)->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_LiveFrames(benchmark::State& state) {
  if (!ready(state)) return;
  auto& f = fixture();
  TextureView view(*f.device, static_cast<std::uint32_t>(state.range(0)),
                   static_cast<std::uint32_t>(state.range(1)));
  for (auto _ : state) {
    f.renderer->draw(view);
  }
  f.device->waitUntilIdle();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["smoothedFPS"] = f.renderer->smoothedFPS();
}
BENCHMARK(BM_LiveFrames)->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The renderer's preparation of one frame, step for step, on the same world and vault.
void BM_FramePreparation(benchmark::State& state) {
  if (!ready(state)) return;
  auto& f = fixture();
  std::vector<VistrelInstanceGPU> ring(kVistrelInstanceCapacity);
  std::vector<VistrelPointLightGPU> lights(VistrelSceneBuilder::kMaxPointLights);
  std::vector<VistrelDrawItem> items;
  VistrelGlobalUniformsBuilder uniforms;
  const auto& meshes = f.vault->meshes();
  std::size_t packed = 0;
  for (auto _ : state) {
    VistrelSceneBuilder scene;
    f.world->populateScene(scene, *f.vault);
    const std::size_t lightCount = std::min(scene.pointLights.size(), lights.size());
    std::copy_n(scene.pointLights.begin(), lightCount, lights.begin());
    packed = vistrelPackInstances(
        scene,
        [&meshes](const std::string& stem) -> const VistrelLoadedMesh* {
          const auto found = meshes.find(stem);
          return found == meshes.end() ? nullptr : found->second.get();
        },
        std::span<VistrelInstanceGPU>(ring), items);
    const VistrelGlobalUniforms block =
        uniforms.makeGlobalUniforms(*f.world, 1280.0f / 720.0f, static_cast<std::int64_t>(lightCount));
    benchmark::DoNotOptimize(block);
    benchmark::DoNotOptimize(ring.data());
  }
  state.counters["instances"] = static_cast<double>(packed);
  state.counters["draws"] = static_cast<double>(items.size());
}
BENCHMARK(BM_FramePreparation)->Unit(benchmark::kMicrosecond);

void BM_LiveFrameCallerCpu(benchmark::State& state) {
  if (!ready(state)) return;
  auto& f = fixture();
  TextureView view(*f.device, 1280, 720);
  for (auto _ : state) {
    f.renderer->draw(view);
    state.PauseTiming();
    f.device->waitUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LiveFrameCallerCpu)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
