#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assetio/image/RasterImage.h"
#include "assetio/qa/KezLiveDeviceRealismRecordsV1340.h"
#include "assetio/realism/KezAnatomicalEventRecordV1310.h"

// Joins what was measured on the running machine with the frame auditors: saves each frame as a
// PNG in a QA folder, runs the OCR realism critic, the photorealism auditor and the anatomical
// auditor, applies a frame-rate and a thermal gate, writes one JSON report beside the PNGs and
// returns it. Stateless and synchronous; any thread (the QA gate calls it on the main thread). Two
// runs at once against one folder overwrite each other's files. Nothing here throws: file
// failures never stop a run, and the returned record is complete in every case.
namespace KezLiveDeviceRealismQABridgeV1340 {

inline constexpr const char* kQAFolderName = "VornhollowRealismQA";
inline constexpr const char* kLiveFramePNG = "kez_live_device_realism_frame.png";
inline constexpr const char* kLiveReportJSON = "kez_live_device_realism_report.json";
inline constexpr const char* kCheckpointReportJSON = "kez_live_device_5checkpoint_report.json";

// The default QA folder, "VornhollowRealismQA" in the Documents folder (the XDG documents
// directory), or in the temporary folder when there is none; created if missing (failures are
// ignored, the path is returned anyway).
std::filesystem::path qaDirectoryURL();

// "nominal", "fair", "serious" or "critical".
std::string currentThermalStateString();

// The PNG file name of checkpoint `index` (from 1): "kez_live_ckpt_" + index + "_" + the name with
// spaces, path separators, NUL characters and ".." replaced by "_", so it always stays a plain
// file name inside the QA folder.
std::string checkpointPNGFilename(std::int64_t index, std::string_view checkpointName);

// Writes the frame PNG and the scorecard JSON into `outputDirectory` (or qaDirectoryURL()). When
// the PNG or the JSON cannot be written, or the scorecard cannot be encoded, the file of that name
// from an earlier run is removed, so a folder never pairs a new frame with an old verdict.
KezLiveDeviceRealismScorecardV1340 evaluateAndPersistLiveFrame(
    const RasterImage& cgImage, const KezLiveDeviceTelemetryV1340& telemetry,
    const std::vector<KezAnatomicalEventRecordV1310>& anatomicalEvents,
    const std::optional<std::filesystem::path>& outputDirectory, double minFPS);

struct Checkpoint {
  std::string name;
  RasterImage cgImage;
};

// One PNG per checkpoint and the checkpoint report JSON; a checkpoint whose PNG could not be
// written has an empty pngFilename. A set needs at least five checkpoints to pass.
KezMultiCheckpointRealismReportV1470 evaluateAndPersistMultiCheckpointSuite(
    const std::vector<Checkpoint>& checkpoints, const KezLiveDeviceTelemetryV1340& telemetry,
    const std::vector<KezAnatomicalEventRecordV1310>& anatomicalEvents,
    const std::optional<std::filesystem::path>& outputDirectory, double minFPS);

// The scorecard's one-line summary, e.g.
// "[GLOAMHOLD] Linux x86_64 | 60.2 FPS (nominal) | Blowout=0.4% | Detail=0.031 |
// OCR(overlaps=0,leaks=0) | Anat=CLEAN -> PASS" (one line).
std::string summaryLineFor(const KezLiveDeviceRealismScorecardV1340& scorecard);

}  // namespace KezLiveDeviceRealismQABridgeV1340
