#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// What the build profiler found in a source tree and a title's project file.
struct KezModularPackageAuditV1055 {
  // The sim-core sources hold none of the seven platform imports.
  bool simCoreZeroAppleImports = false;
  // More than three creator-studio sources, and none imports the engine kit.
  bool creatorStudioZeroMonolithImports = false;
  std::int64_t creatorStudioFileCount = 0;
  std::int64_t simCoreFileCount = 0;
  // The project text names both modular packages and not the engine kit.
  bool ostrinWeirUsesModularOnly = false;
  double monolithicReleaseBuildSec = 0;
  double modularReleaseBuildSec = 0;
  // Monolithic over modular time, rounded to one decimal.
  double verifiedSpeedupMultiplier = 0;

  bool operator==(const KezModularPackageAuditV1055&) const = default;
};

// JSON under the field names, in the order above; decoding requires every key.
nlohmann::ordered_json toJson(const KezModularPackageAuditV1055& audit);
platform::Result<KezModularPackageAuditV1055> decodeModularPackageAudit(const nlohmann::json& value);
