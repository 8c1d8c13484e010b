// Frames of the opening board (the game's world, the generated vault) on the headless GPU device,
// llvmpipe where there is no GPU:
//
// - BM_OffscreenFrame: whole offscreen frames, encode to read-back, one after the other; fps.
// - BM_PassTimes: the GPU time of each pass of an offscreen frame, measured with timer queries:
//   shadow, lighting (the HDR scene with its depth pass, which depthPassMs shows alone), bloom and
//   god rays, depth of field and composite, and the whole frame's time and rate. Depth of field is the
//   composite pass's time less that of the same pass drawn by a second renderer whose composite shader leaves
//   the depth-of-field gather out; composite is the rest. On llvmpipe the timers measure the rasteriser
//   threads; the vertex work inside the draw calls shows only in the whole frame.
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

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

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
BENCHMARK(BM_OffscreenFrame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// A renderer of the fixture's world whose composite leaves the depth-of-field gather out; none when
// the shader no longer has the gather this looks for.
std::shared_ptr<VistrelMetal4Renderer> rendererWithoutDepthOfField() {
  static const std::string source = [] {
    std::string text(vistrelShaderSource());
    const std::string gather = "if (radius > 0.45) {";
    const auto at = text.find(gather);
    return at == std::string::npos ? std::string()
                                   : text.substr(0, at) + "if (false) {" + text.substr(at + gather.size());
  }();
  if (source.empty()) return nullptr;
  static const auto renderer = [] {
    VistrelRendererSetup setup;
    setup.shaderSource = source;
    return VistrelMetal4Renderer::make(fixture().device, fixture().world, fixture().vault, setup);
  }();
  return renderer;
}

void BM_PassTimes(benchmark::State& state) {
  if (!ready(state)) return;
  auto& renderer = *fixture().renderer;
  const auto withoutDof = rendererWithoutDepthOfField();
  if (!withoutDof) {
    state.SkipWithError("the composite shader has no depth-of-field gather to leave out");
    return;
  }
  if (!renderer.setPassTimingEnabled(true) || !withoutDof->setPassTimingEnabled(true)) {
    state.SkipWithError("the device has no timer queries");
    return;
  }
  VistrelPassTimes sum;
  double compositeWithoutDof = 0.0;
  double frameMs = 0.0;
  for (auto _ : state) {
    const VistrelOffscreenFrame frame = renderer.renderOffscreenRetinaFrame(state.range(0), state.range(1));
    const auto times = renderer.lastPassTimes();
    (void)withoutDof->renderOffscreenRetinaFrame(state.range(0), state.range(1));
    const auto timesWithoutDof = withoutDof->lastPassTimes();
    if (!frame.image || !times || !timesWithoutDof) {
      state.SkipWithError("a timed frame has no image or no pass times");
      break;
    }
    state.SetIterationTime(frame.gpuMs / 1000.0);
    frameMs += frame.gpuMs;
    sum.shadow += times->shadow;
    sum.sceneDepth += times->sceneDepth;
    sum.scene += times->scene;
    sum.bloomGodRays += times->bloomGodRays;
    sum.composite += times->composite;
    compositeWithoutDof += timesWithoutDof->composite;
  }
  renderer.setPassTimingEnabled(false);
  withoutDof->setPassTimingEnabled(false);
  const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["shadowMs"] = sum.shadow / frames;
  state.counters["lightingMs"] = (sum.sceneDepth + sum.scene) / frames;
  state.counters["depthPassMs"] = sum.sceneDepth / frames;
  state.counters["bloomGodRaysMs"] = sum.bloomGodRays / frames;
  state.counters["dofMs"] = std::max(0.0, sum.composite - compositeWithoutDof) / frames;
  state.counters["compositeMs"] = std::min(sum.composite, compositeWithoutDof) / frames;
  state.counters["frameMs"] = frameMs / frames;
  state.counters["fps"] = frameMs > 0.0 ? 1000.0 * frames / frameMs : 0.0;
}
BENCHMARK(BM_PassTimes)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(3.0);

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
