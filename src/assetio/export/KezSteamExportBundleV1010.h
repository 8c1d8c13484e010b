#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// What one portable Steam export wrote and what its simulation self-check found; also the content
// of the launch manifest.
struct KezSteamExportBundleV1010 {
  std::string title;
  std::int64_t steamAppIDPlaceholder = 0;
  // Absolute paths of the output folder and of three of the files written into it.
  std::string outputDirectory;
  std::string slangShaderPath;
  std::string cmakeProjectPath;
  std::string manifestPath;
  bool portableSimCoreVerified = false;
  double lunarCarryYards = 0;
  double ostrinWeirGFLOPS = 0;
  std::int64_t snapshotBytes = 0;
  bool snapshotExactRoundTrip = false;

  bool operator==(const KezSteamExportBundleV1010&) const = default;
};

// JSON under the field names; decoding requires every key.
nlohmann::ordered_json toJson(const KezSteamExportBundleV1010& bundle);
platform::Result<KezSteamExportBundleV1010> decodeSteamExportBundle(const nlohmann::json& value);
