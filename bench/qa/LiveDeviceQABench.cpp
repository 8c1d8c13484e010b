// The live-device QA tools on the game's own frames (world, generated vault, headless GPU device,
// llvmpipe where there is no GPU):
//
// - BM_OCRAuditOfComposite: the OCR realism critic (Tesseract) over a 2266 x 1488 HUD composite.
// - BM_FeaturePrintTriple: feature prints of three 2266 x 1488 frames.
// - BM_TemporalAuditOfTriple: the whole temporal audit of the triple (three frame audits, two
//   distances, the blob test).
// - BM_QAGateBurst: the QA gate's 24 stepped 2266 x 1488 offscreen frames; seconds per burst.

#include <benchmark/benchmark.h>

#include "../support/GameScene.h"

#include <filesystem>
#include <memory>

#include "assetio/realism/KezDeepVisionOCRRealismCriticV1310.h"
#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"
#include "engine/hud/VistrelHUDViewState.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/ship/VistrelHUDCompositor.h"
#include "engine/ship/VistrelLiveDeviceQAGate.h"
#include "engine/vault/VistrelMeshVault.h"
#include "game/GloamholdWorld.h"
#include "platform/vision/ImageFeaturePrint.h"

namespace {

namespace gate = VistrelLiveDeviceQAGate;

// Captures the three frames and the HUD composite that the benchmarks share. Any failure returns
// early and leaves the later images empty. The composite is filled last, so it doubles as the sign
// that everything before it succeeded.
struct Fixture : benchsupport::GameScene {
  Fixture() : GameScene("qa") {
    if (!renderer) return;
    // Done before the first capture, so that the camera's initial approach does not show up as
    // motion between the frames.
    world->convergeCameraImmediately();
    for (RasterImage* frame : {&pre, &impact, &post}) {
      const auto f = renderer->renderOffscreenRetinaFrame(gate::kFrameWidth, gate::kFrameHeight);
      if (!f.image) return;
      *frame = vistrelRasterImageOfFrame(*f.image);
      // Six steps of 1/60 s put 0.1 s of game time between one capture and the next.
      for (int i = 0; i < 6; ++i) world->step(1.0f / 60.0f);
    }
    const VistrelHUDViewState hud(*world, VistrelLanguage::english, false, false, false, false);
    if (auto c = VistrelSubmissionMediaForge::compositeLiveSwiftUIHUD(post, hud, gate::kHUDScale, true)) {
      composite = std::move(*c);
    }
  }
  RasterImage pre, impact, post, composite;
};

// Built on the first call and kept for the whole process, so the costly set-up is paid once.
Fixture& fixture() {
  static Fixture shared;
  return shared;
}

// Each benchmark calls this before its timed loop, which also keeps the fixture's construction out
// of the first measurement. After a false result the caller must return at once.
bool ready(benchmark::State& state) {
  if (fixture().composite.empty()) {
    state.SkipWithError("no headless GPU device, generated vault or renderer");
    return false;
  }
  return true;
}

void BM_OCRAuditOfComposite(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    auto report = KezDeepVisionOCRRealismCriticV1310::auditImage(fixture().composite, "bench.png", true, 2.6,
                                                                 0.16, true);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_OCRAuditOfComposite)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FeaturePrintTriple(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    for (const RasterImage* frame : {&fixture().pre, &fixture().impact, &fixture().post}) {
      // The conversion to premultiplied RGBA is inside the loop, so its cost is part of the
      // reported time, and one iteration covers all three frames.
      const auto rgba = frame->premultipliedRgbaBytes();
      auto print = platform::vision::generateImageFeaturePrint({frame->width(), frame->height(), rgba});
      benchmark::DoNotOptimize(print);
    }
  }
}
BENCHMARK(BM_FeaturePrintTriple)->Unit(benchmark::kMillisecond);

void BM_TemporalAuditOfTriple(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    auto report = KezVisualPhotorealismAuditorV1310::auditTemporalSequence(fixture().pre, fixture().impact,
                                                                           fixture().post, "bench");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_TemporalAuditOfTriple)->Unit(benchmark::kMillisecond);

// Steps the shared world, which moves on from burst to burst and is not reset. The stored images
// are separate, so the other benchmarks keep their inputs.
void BM_QAGateBurst(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    // One iteration is a whole burst, so the reported time is per burst and not per frame.
    for (int i = 0; i < gate::kBurstFrames; ++i) {
      fixture().world->step(gate::kBurstStepSec);
      auto frame = fixture().renderer->renderOffscreenRetinaFrame(gate::kFrameWidth, gate::kFrameHeight);
      benchmark::DoNotOptimize(frame);
    }
  }
}
// The count is fixed at two because a single burst is already long.
BENCHMARK(BM_QAGateBurst)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
