#pragma once

// The records of the live-device realism QA bridge: the device context of a run, the scorecard of
// one live frame, and the audit of a set of named checkpoint frames. JSON under the field names in
// the order below; every key is written and required when decoding.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assetio/realism/KezAnatomicalAuditReportV1310.h"
#include "assetio/realism/KezDeepVisionOCRReportV1310.h"
#include "assetio/realism/KezPhotorealismFrameReportV1310.h"
#include "platform/foundation/Result.h"

struct KezLiveDeviceTelemetryV1340 {
  std::string gameTitle;
  std::string bundleID;
  std::string deviceModel;
  std::string osVersion;
  double measuredFPS = 0;
  // One of the words of currentThermalStateString().
  std::string thermalState;
  double physicalFootprintMB = 0;
  // ISO 8601 internet date-time in UTC.
  std::string capturedAtISO;

  bool operator==(const KezLiveDeviceTelemetryV1340&) const = default;
};

struct KezLiveDeviceRealismScorecardV1340 {
  KezLiveDeviceTelemetryV1340 telemetry;
  KezDeepVisionOCRReportV1310 ocrReport;
  KezPhotorealismFrameReportV1310 photorealReport;
  KezAnatomicalAuditReportV1310 anatomicalReport;
  bool fpsGatePassed = false;
  bool thermalGatePassed = false;
  bool passedAllLiveDeviceGates = false;
  std::string summaryLine;

  bool operator==(const KezLiveDeviceRealismScorecardV1340&) const = default;
};

struct KezCheckpointAuditV1470 {
  std::string checkpointName;
  // The PNG's file name in the QA folder; empty when the PNG could not be written.
  std::string pngFilename;
  double blowoutFraction = 0;
  double microDetail = 0;
  std::int64_t ocrOverlaps = 0;
  std::int64_t ocrLeaks = 0;
  bool passed = false;

  bool operator==(const KezCheckpointAuditV1470&) const = default;
};

struct KezMultiCheckpointRealismReportV1470 {
  KezLiveDeviceTelemetryV1340 telemetry;
  std::vector<KezCheckpointAuditV1470> checkpoints;
  std::int64_t passedCount = 0;
  std::int64_t totalCount = 0;
  bool anatomicalPassed = false;
  bool fpsGatePassed = false;
  bool thermalGatePassed = false;
  bool allCheckpointsPassed = false;

  bool operator==(const KezMultiCheckpointRealismReportV1470&) const = default;
};

nlohmann::ordered_json toJson(const KezLiveDeviceTelemetryV1340& record);
nlohmann::ordered_json toJson(const KezLiveDeviceRealismScorecardV1340& record);
nlohmann::ordered_json toJson(const KezCheckpointAuditV1470& record);
nlohmann::ordered_json toJson(const KezMultiCheckpointRealismReportV1470& record);

platform::Result<KezLiveDeviceTelemetryV1340> decodeLiveDeviceTelemetry(const nlohmann::json& value);
platform::Result<KezLiveDeviceRealismScorecardV1340> decodeLiveDeviceRealismScorecard(
    const nlohmann::json& value);
platform::Result<KezCheckpointAuditV1470> decodeCheckpointAudit(const nlohmann::json& value);
platform::Result<KezMultiCheckpointRealismReportV1470> decodeMultiCheckpointRealismReport(
    const nlohmann::json& value);
