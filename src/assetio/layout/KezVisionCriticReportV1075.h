#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// One line of text: its best reading (empty where it could not be read) and its normalised box
// (origin at the lower left).
struct KezVisionTextBoxV1075 {
  std::string text;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const KezVisionTextBoxV1075&) const = default;
};

// The layout overlap critic's verdict on one image.
struct KezVisionCriticReportV1075 {
  std::string imageName;
  // Regions where text is, read or not; the overlap and edge counts are over them.
  std::int64_t recognizedTextCount = 0;
  std::int64_t overlapPairsDetected = 0;
  std::int64_t edgeClippedBoxes = 0;
  std::vector<std::string> forbiddenJargonLeaks;
  bool passedCleanLayoutGate = false;
  // What was read, in reading order; jargon is looked for here.
  std::vector<std::string> recognizedStrings;
  // Why the text could not be read, when the recogniser failed; such a report never passes. The
  // JSON key is written only when present.
  std::optional<std::string> recognitionError;

  bool operator==(const KezVisionCriticReportV1075&) const = default;
};

nlohmann::ordered_json toJson(const KezVisionTextBoxV1075& box);
platform::Result<KezVisionTextBoxV1075> decodeVisionTextBox(const nlohmann::json& value);
// JSON under the field names, in the order above; decoding requires every key but
// "recognitionError".
nlohmann::ordered_json toJson(const KezVisionCriticReportV1075& report);
platform::Result<KezVisionCriticReportV1075> decodeVisionCriticReport(const nlohmann::json& value);
