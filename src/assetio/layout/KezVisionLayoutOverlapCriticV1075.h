#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "assetio/image/RasterImage.h"
#include "assetio/layout/KezVisionCriticReportV1075.h"
#include "platform/vision/TextRecognizer.h"

// Checks a rendered screen for text blocks that overlap each other, text that runs into the
// image's edge and, when asked, developer jargon. Its terms and thresholds are its own. Stateless,
// synchronous and reentrant; any thread. Nothing here throws; a recogniser that fails is reported
// as such (recognitionError) and fails the gate, rather than passing as an image without text.
namespace KezVisionLayoutOverlapCriticV1075 {

inline constexpr std::array<std::string_view, 7> forbiddenConsumerTerms = {
    "TTFT", "TOK/S", "THERMALSTATE", "METAL 4", "SWIFTUI", "SENTINEL", "XCODE"};

// The audit with the system recogniser (Tesseract).
KezVisionCriticReportV1075 auditImage(const RasterImage& cgImage, std::string_view imageName,
                                      bool enforceConsumerCopyCleanliness);
// The same audit reading the text with `recognizer`.
KezVisionCriticReportV1075 auditImage(platform::vision::TextRecognizer& recognizer,
                                      const RasterImage& cgImage, std::string_view imageName,
                                      bool enforceConsumerCopyCleanliness);

// auditImage of the PNG at `url` under its file name; nothing when it cannot be read as an image.
std::optional<KezVisionCriticReportV1075> auditPNG(const std::filesystem::path& url,
                                                   bool enforceConsumerCopyCleanliness);

struct SelfTestTrapResult {
  bool caughtTrapOrLeak = false;
  KezVisionCriticReportV1075 report;
};

// Audits a drawn jargon line; caughtTrapOrLeak when the gate failed and a leak was named.
SelfTestTrapResult runSelfTestTrapCheck();

}  // namespace KezVisionLayoutOverlapCriticV1075
