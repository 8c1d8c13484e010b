#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assetio/realism/KezPhotorealismFrameReportV1310.h"
#include "platform/foundation/Result.h"

// The temporal auditor's verdict on three frames around an impact (before, at, after).
struct KezTemporalRealismReportV1310 {
  // Feature-print distance from the frame before to the impact frame (d01), and from the impact
  // frame to the frame after (d12); -1 when the distance could not be measured (the violations
  // then say why).
  float featureDistancePreToImpact = 0;
  float featureDistanceImpactToPost = 0;
  // Large changed blobs between the frame before and the impact frame, upper half only.
  std::int64_t largeDeltaBlobCountInUpperImpactZone = 0;
  // Before, impact, after.
  std::vector<KezPhotorealismFrameReportV1310> frameReports;
  std::vector<std::string> violations;
  bool passed = false;

  bool operator==(const KezTemporalRealismReportV1310&) const = default;
};

// JSON under the field names, in the order above; decoding requires every key.
nlohmann::ordered_json toJson(const KezTemporalRealismReportV1310& report);
platform::Result<KezTemporalRealismReportV1310> decodeTemporalRealismReport(const nlohmann::json& value);
