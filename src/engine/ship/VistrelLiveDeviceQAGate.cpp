/*
 * Runs a short burst of world steps and offscreen renders, then scores the last usable image
 * together with a measured frame rate. GPU times from the burst pass through frameTimeMs and
 * measuredFPS into the telemetry, with the renderer's last live frame time as the fallback. The
 * image gets the HUD composited over it before the bridge evaluates and persists it. A burst that
 * yields no image ends the run without a scorecard.
 */
#include "engine/ship/VistrelLiveDeviceQAGate.h"

#include <algorithm>
#include <string>

#include "assetio/qa/KezLiveDeviceRealismQABridgeV1340.h"
#include "engine/hud/VistrelHUDViewState.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/ship/VistrelHUDCompositor.h"
#include "engine/ship/VistrelQASettings.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/SystemInfo.h"

namespace VistrelLiveDeviceQAGate {
namespace {

// A live frame time below this is not accepted as a measurement: 0.9 ms gives no frame time, and
// so 0 fps.
constexpr double kMinLiveFrameMs = 1.0;
constexpr double kMinFrameMs = 0.5;

// Values from the settings take precedence over what the platform reports. Memory that cannot be
// read is recorded as 0, and a world without an English title gets the fallback title.
KezLiveDeviceTelemetryV1340 telemetryFor(const VistrelPlayableGameWorld& world, double fps,
                                         double wallSeconds) {
  KezLiveDeviceTelemetryV1340 t;
  const auto titles = world.gameDisplayTitle();
  const auto english = titles.find(VistrelLanguage::english);
  t.gameTitle = english != titles.end() ? english->second : kFallbackGameTitle;
  t.bundleID = VistrelQASettings::kFallbackBundleID;
  const std::string model = VistrelQASettings::kDeviceModel;
  t.deviceModel = model.empty() ? platform::machineDescription() : model;
  t.osVersion = platform::operatingSystemVersionString();
  t.measuredFPS = fps;
  t.thermalState = KezLiveDeviceRealismQABridgeV1340::currentThermalStateString();
  t.physicalFootprintMB = VistrelQASettings::kPhysicalFootprintMB
                              ? *VistrelQASettings::kPhysicalFootprintMB
                              : platform::residentMemoryMB().value_or(0.0);
  t.capturedAtISO = platform::formatIso8601Utc(wallSeconds);
  return t;
}

}  // namespace

std::optional<double> frameTimeMs(std::vector<double> gpuSamplesMs, double lastLiveFrameMs) {
  // Written as !(ms > 0) so that NaN is dropped along with zero and negative times; NaN would
  // break the ordering std::sort relies on.
  std::erase_if(gpuSamplesMs, [](double ms) { return !(ms > 0); });
  if (!gpuSamplesMs.empty()) {
    std::sort(gpuSamplesMs.begin(), gpuSamplesMs.end());
    // The median, so a single slow frame does not decide the result. An even count takes the upper
    // middle: 4, 6, 8, 10 gives index 2, which is 8 ms.
    return gpuSamplesMs[gpuSamplesMs.size() / 2];
  }
  if (lastLiveFrameMs >= kMinLiveFrameMs) return lastLiveFrameMs;
  return std::nullopt;
}

// A missing time becomes 0 fps, which fails the gate instead of passing unmeasured. A time of 20
// ms gives 50 fps, subject to the cap; times under kMinFrameMs go straight to the cap, which also
// avoids dividing by zero.
double measuredFPS(std::optional<double> frameTimeMs) {
  if (!frameTimeMs) return 0.0;
  if (*frameTimeMs < kMinFrameMs) return kMaxFPS;
  return std::min(1000.0 / *frameTimeMs, kMaxFPS);
}

std::optional<KezLiveDeviceRealismScorecardV1340> run(VistrelPlayableGameWorld& world,
                                                      VistrelMetal4Renderer& renderer,
                                                      const Options& options) {
  std::vector<double> samples;
  std::optional<platform::canvas::Bitmap> latest;
  for (int i = 0; i < kBurstFrames; ++i) {
    // The caller's world is really advanced, by kBurstFrames steps in all, and is not restored
    // afterwards.
    world.step(kBurstStepSec);
    VistrelOffscreenFrame frame = renderer.renderOffscreenRetinaFrame(kFrameWidth, kFrameHeight);
    if (frame.gpuMs > 0) samples.push_back(frame.gpuMs);
    // The time and the image are kept independently, so a later frame without an image does not
    // discard an earlier good one.
    if (frame.image) latest = std::move(frame.image);
  }
  if (!latest) return std::nullopt;

  const std::optional<double> frameTime = frameTimeMs(samples, renderer.lastRenderFrameMs());
  const double fps = measuredFPS(frameTime);
  if (!frameTime && options.diagnosticsOut != nullptr) {
    std::fputs(
        "Live-device QA: no frame time was measured (no GPU sample and no live frame); the frame-rate "
        "gate fails.\n",
        options.diagnosticsOut);
  }

  // The HUD as a player first sees it, whatever the host's own flags say.
  const VistrelHUDViewState hud(world, VistrelLanguage::english, false, false, false, false);
  const RasterImage raw = vistrelRasterImageOfFrame(*latest);
  std::optional<RasterImage> composite =
      VistrelSubmissionMediaForge::compositeLiveSwiftUIHUD(raw, hud, kHUDScale, true);

  const KezLiveDeviceTelemetryV1340 telemetry = telemetryFor(world, fps, options.wallSeconds);
  // If the HUD could not be composited, the bare frame is scored instead.
  auto scorecard = KezLiveDeviceRealismQABridgeV1340::evaluateAndPersistLiveFrame(
      composite ? *composite : raw, telemetry, {}, options.outputDirectory, kMinFPS);
  if (options.summaryOut != nullptr) {
    const std::string line = kSummaryPrefix + scorecard.summaryLine + "\n";
    std::fputs(line.c_str(), options.summaryOut);
    // Flushed so that the line is visible at once even when the stream is buffered.
    std::fflush(options.summaryOut);
  }
  return scorecard;
}

}  // namespace VistrelLiveDeviceQAGate
