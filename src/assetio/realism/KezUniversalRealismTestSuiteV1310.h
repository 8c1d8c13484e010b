#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assetio/image/RasterImage.h"
#include "assetio/realism/KezAnatomicalAuditReportV1310.h"
#include "assetio/realism/KezAnatomicalEventRecordV1310.h"
#include "assetio/realism/KezDeepVisionOCRReportV1310.h"
#include "assetio/realism/KezPhotorealismFrameReportV1310.h"
#include "assetio/realism/KezTemporalRealismReportV1310.h"
#include "platform/vision/TextRecognizer.h"

// Everything one title's realism evidence scored: 30 points for the anatomical audit, 25 for the
// OCR audits, 20 for the photorealism audits, 15 for the temporal audit (or no triple), 10 for the
// built-in traps.
struct KezUniversalRealismSuiteReportV1310 {
  std::string gameTitle;
  std::string harnessVersion;
  KezAnatomicalAuditReportV1310 anatomicalReport;
  // One per listed image, in list order; an image that cannot be read has a failed report saying
  // so (recognitionError, or the violation "UNREADABLE_IMAGE_FILE").
  std::vector<KezDeepVisionOCRReportV1310> ocrReports;
  std::vector<KezPhotorealismFrameReportV1310> frameReports;
  std::optional<KezTemporalRealismReportV1310> temporalReport;
  bool selfTestTrapsPassed = false;
  std::int64_t realismScore100 = 0;
  bool passedAllRealismGates = false;
  // Why the JSON report could not be written, when it was asked for and failed; not part of the
  // JSON itself.
  std::optional<std::string> reportWriteError;

  bool operator==(const KezUniversalRealismSuiteReportV1310&) const = default;
};

// JSON under the field names, in the order above; "temporalReport" is left out when absent, and
// decoding requires every other key.
nlohmann::ordered_json toJson(const KezUniversalRealismSuiteReportV1310& report);
platform::Result<KezUniversalRealismSuiteReportV1310> decodeUniversalRealismSuiteReport(
    const nlohmann::json& value);

// Runs every realism auditor over one title's evidence, proves with the built-in traps that the
// auditors still catch known defects, scores the outcome and, when `outputJSONURL` is given,
// writes the report there (pretty-printed, sorted keys) by atomic replacement. Synchronous; it
// blocks for every recognition. Never throws.
namespace KezUniversalRealismTestSuiteV1310 {

inline constexpr const char* kHarnessVersion = "VornhollowKez-RealismHarness-v1310.0";
// The violation of a frame report for an image file that cannot be read.
inline constexpr const char* kUnreadableImageViolation = "UNREADABLE_IMAGE_FILE";

struct TemporalFrames {
  RasterImage pre;
  RasterImage impact;
  RasterImage post;
};

// With the system recogniser (Tesseract).
KezUniversalRealismSuiteReportV1310 runFullSuite(
    std::string_view gameTitle, const std::vector<KezAnatomicalEventRecordV1310>& anatomicalEvents,
    const std::vector<std::filesystem::path>& ocrPNGURLs,
    const std::vector<std::filesystem::path>& photorealPNGURLs,
    const std::optional<TemporalFrames>& temporalFrames,
    const std::optional<std::filesystem::path>& outputJSONURL);
// The same suite reading text (the OCR trap's and the images') with `recognizer`.
KezUniversalRealismSuiteReportV1310 runFullSuite(
    platform::vision::TextRecognizer& recognizer, std::string_view gameTitle,
    const std::vector<KezAnatomicalEventRecordV1310>& anatomicalEvents,
    const std::vector<std::filesystem::path>& ocrPNGURLs,
    const std::vector<std::filesystem::path>& photorealPNGURLs,
    const std::optional<TemporalFrames>& temporalFrames,
    const std::optional<std::filesystem::path>& outputJSONURL);

}  // namespace KezUniversalRealismTestSuiteV1310
