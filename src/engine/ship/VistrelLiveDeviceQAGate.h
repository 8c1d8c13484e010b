#pragma once

// The live-device QA run: a burst of offscreen frames of the live world, a frame rate derived from
// their GPU times, the HUD drawn over the last frame, a telemetry record of the machine, the
// realism bridge's audit and report, and one summary line. The session host runs it once, on the
// main thread, when the application is started with "--live-device-qa"; it blocks the main thread
// for the whole burst (every offscreen frame waits for the GPU).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "assetio/qa/KezLiveDeviceRealismRecordsV1340.h"
#include "engine/core/VistrelWorldProtocol.h"

class VistrelMetal4Renderer;

namespace VistrelLiveDeviceQAGate {

inline constexpr int kBurstFrames = 24;
inline constexpr float kBurstStepSec = 1.0f / 60.0f;
inline constexpr std::int64_t kFrameWidth = 2266;
inline constexpr std::int64_t kFrameHeight = 1488;
inline constexpr double kHUDScale = 2.0;
inline constexpr double kMinFPS = 45.0;
inline constexpr double kMaxFPS = 240.0;
inline constexpr const char* kSummaryPrefix = "LIVE_DEVICE_QA_SUMMARY: ";
inline constexpr const char* kFallbackGameTitle = "Vornhollow Game";

// The frame time of a burst: the middle (index count / 2 after sorting) of the positive GPU
// samples; without one, the live loop's last frame time when it is at least 1 ms; otherwise no
// measurement.
std::optional<double> frameTimeMs(std::vector<double> gpuSamplesMs, double lastLiveFrameMs);

// 1000 / frame time capped at 240, or 240 for a frame time below 0.5 ms. No measurement gives 0,
// which fails the frame-rate gate: an unmeasured machine must not pass as the fastest one.
double measuredFPS(std::optional<double> frameTimeMs);

struct Options {
  // Where the bridge writes; none: its QA folder in Documents.
  std::optional<std::filesystem::path> outputDirectory;
  // Where the summary line (and the reason of an unmeasured frame rate) is printed.
  std::FILE* summaryOut = stdout;
  std::FILE* diagnosticsOut = stderr;
  // The capture time, in seconds since 1970.
  double wallSeconds = 0;
};

// Steps and renders the burst, composites, audits, writes and prints. Nothing when no frame came
// back in the whole burst (then nothing is written or printed).
std::optional<KezLiveDeviceRealismScorecardV1340> run(VistrelPlayableGameWorld& world,
                                                      VistrelMetal4Renderer& renderer,
                                                      const Options& options);

}  // namespace VistrelLiveDeviceQAGate
