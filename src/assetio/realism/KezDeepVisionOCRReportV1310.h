#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// One line of text inside one OCR realism audit, read or not. The geometry is the recogniser's
// normalised region (fractions of the image, origin at the lower left); the text is the reading
// centred in it, empty where the line could not be read.
struct KezDeepOCRBoxV1310 {
  std::string text;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double estimatedContrastRatio = 0;
  bool overlapsCentralPlayZone = false;

  bool operator==(const KezDeepOCRBoxV1310&) const = default;
};

// The OCR realism critic's verdict on one frame.
struct KezDeepVisionOCRReportV1310 {
  std::string imageName;
  // Regions where text is, read or not; the counts below are over them.
  std::int64_t recognizedCount = 0;
  std::int64_t overlapPairs = 0;
  std::int64_t safeAreaViolations = 0;
  std::int64_t lowContrastBoxes = 0;
  // 21.0 when there is no box.
  double minContrastRatio = 21.0;
  double centralViewportClutterFraction = 0;
  std::vector<std::string> forbiddenJargonLeaks;
  // What was read, in reading order; jargon is looked for here.
  std::vector<std::string> recognizedStrings;
  bool passed = false;
  // Why the text could not be read, when the recogniser failed; such a report never passes. The
  // JSON key is written only when present.
  std::optional<std::string> recognitionError;

  bool operator==(const KezDeepVisionOCRReportV1310&) const = default;
};

nlohmann::ordered_json toJson(const KezDeepOCRBoxV1310& box);
platform::Result<KezDeepOCRBoxV1310> decodeDeepOCRBox(const nlohmann::json& value);

// JSON under the field names, in the order above; decoding requires every key but
// "recognitionError".
nlohmann::ordered_json toJson(const KezDeepVisionOCRReportV1310& report);
platform::Result<KezDeepVisionOCRReportV1310> decodeDeepVisionOCRReport(const nlohmann::json& value);
