#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// The photorealism auditor's measurements of one frame. Channel values are the stored 8-bit values
// over 255 (gamma-encoded), luma is R * 0.2126 + G * 0.7152 + B * 0.0722, and every fraction is a
// share of the sample grid.
struct KezPhotorealismFrameReportV1310 {
  std::string imageName;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double meanLuminance = 0;
  double dynamicRangeP95MinusP05 = 0;
  // Samples whose three channels are all at least 0.98.
  double blownOutWhiteFraction = 0;
  // Samples whose luma is at most 0.015.
  double crushedBlackFraction = 0;
  // Samples with R >= 0.85, G <= 0.15 and B >= 0.85.
  double missingTextureMagentaFraction = 0;
  // Mean Sobel gradient magnitude of the luma grid, scaled by 0.25.
  double microTextureGradientScore = 0;
  double meanColorSaturation = 0;
  std::vector<std::string> violations;
  bool passed = false;

  bool operator==(const KezPhotorealismFrameReportV1310&) const = default;
};

// JSON under the field names, in the order above; decoding requires every key.
nlohmann::ordered_json toJson(const KezPhotorealismFrameReportV1310& report);
platform::Result<KezPhotorealismFrameReportV1310> decodePhotorealismFrameReport(const nlohmann::json& value);
