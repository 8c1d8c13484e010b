#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "assetio/image/RasterImage.h"
#include "assetio/realism/KezDeepVisionOCRReportV1310.h"
#include "platform/vision/TextRecognizer.h"

// Reads the visible text of one rendered frame and judges whether it is clean consumer copy: no
// two text boxes overlap, no text hugs the frame's edge, every text stands out from what lies
// behind it, little text covers the central play zone, and no developer jargon leaked onto the
// screen. Stateless, synchronous and reentrant; any thread. Nothing here throws; a recogniser that
// fails is reported as such (recognitionError) and the report fails, rather than passing as a
// frame without text.
namespace KezDeepVisionOCRRealismCriticV1310 {

inline constexpr std::array<std::string_view, 12> expandedForbiddenConsumerTerms = {
    "TTFT",  "TOK/S", "THERMALSTATE", "METAL 4",   "SWIFTUI",     "SENTINEL",
    "XCODE", "TODO",  "FIXME",        "UNDEFINED", "PLACEHOLDER", "NAN"};

// The audit with the system recogniser (Tesseract).
KezDeepVisionOCRReportV1310 auditImage(const RasterImage& cgImage, std::string_view imageName,
                                       bool enforceConsumerCopyCleanliness, double minRequiredContrast,
                                       double maxCentralClutterFraction, bool allowDiegeticWorldEdgeSigns);
// The same audit reading the text with `recognizer`.
KezDeepVisionOCRReportV1310 auditImage(platform::vision::TextRecognizer& recognizer,
                                       const RasterImage& cgImage, std::string_view imageName,
                                       bool enforceConsumerCopyCleanliness, double minRequiredContrast,
                                       double maxCentralClutterFraction, bool allowDiegeticWorldEdgeSigns);

// auditImage of the PNG at `url` under its file name, with a minimum contrast of 2.6 and a maximum
// central clutter of 0.16; nothing when the file cannot be read as an image.
std::optional<KezDeepVisionOCRReportV1310> auditPNG(const std::filesystem::path& url,
                                                    bool enforceConsumerCopyCleanliness,
                                                    bool allowDiegeticWorldEdgeSigns);

struct SelfTestTrapResult {
  bool caughtDefects = false;
  KezDeepVisionOCRReportV1310 report;
};

// Audits a drawn frame with a jargon line and a low-contrast line; caughtDefects when the audit
// failed it and named at least one leak.
SelfTestTrapResult runSelfTestTrapCheck();
// The same trap read with `recognizer`.
SelfTestTrapResult runSelfTestTrapCheck(platform::vision::TextRecognizer& recognizer);

// The leak messages for one box text, in term order ("TODO in 'todo: FIXME'").
std::vector<std::string> jargonLeaksIn(std::string_view text);

}  // namespace KezDeepVisionOCRRealismCriticV1310
