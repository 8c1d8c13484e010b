#include "assetio/layout/KezVisionLayoutOverlapCriticV1075.h"

#include "assetio/image/TextLinePicture.h"
#include "platform/foundation/Unicode.h"
#include "platform/vision/TextBoxGeometry.h"

namespace vision = platform::vision;

namespace KezVisionLayoutOverlapCriticV1075 {
namespace {

// Share of the pair's union that the intersection must exceed. An intersection of 0.001 in a union
// of 0.039 gives about 0.026 and counts; 0.0005 in 0.0395 gives about 0.013 and does not.
constexpr double kOverlapRatio = 0.02;
constexpr double kSmallestUnion = 1e-6;
// Edge limits in normalised units: a box from x 0.9 with width 0.0985 ends at 0.9985, past 0.998,
// and is flagged.
constexpr double kLowEdgeMargin = 0.002;
constexpr double kHighEdgeMargin = 0.998;

platform::Result<vision::TextRecognition> recognize(vision::TextRecognizer& recognizer,
                                                    const RasterImage& image) {
  using R = platform::Result<vision::TextRecognition>;
  if (image.empty()) {
    return R::failure(platform::makeError(std::string(vision::kVisionDomain),
                                          static_cast<int>(vision::VisionError::badImage),
                                          "the image is empty"));
  }
  const std::vector<std::uint8_t> rgba = image.premultipliedRgbaBytes();
  const vision::RgbaPixels pixels{image.width(), image.height(), rgba};
  vision::TextRecognitionOptions options;
  options.level = vision::RecognitionLevel::accurate;
  options.usesLanguageCorrection = false;
  auto first = recognizer.recognize(pixels, options);
  if (!first || !first.value().empty()) return first;
  options.level = vision::RecognitionLevel::fast;
  return recognizer.recognize(pixels, options);
}

}  // namespace

KezVisionCriticReportV1075 auditImage(vision::TextRecognizer& recognizer, const RasterImage& cgImage,
                                      std::string_view imageName, bool enforceConsumerCopyCleanliness) {
  KezVisionCriticReportV1075 report;
  report.imageName = std::string(imageName);
  // Overlap and edge rules measure every region where text is, read or not; the jargon rule and
  // the strings see what was read.
  std::vector<KezVisionTextBoxV1075> boxes;
  std::vector<std::string> readings;
  auto text = recognize(recognizer, cgImage);
  if (!text) {
    report.recognitionError = text.error().message;
  } else {
    for (const auto& r : text.value().regions) boxes.push_back({{}, r.x, r.y, r.width, r.height});
    for (const auto& observation : text.value().observations) {
      if (!observation.candidates.empty()) readings.push_back(observation.candidates.front());
    }
  }

  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const KezVisionTextBoxV1075& a = boxes[i];
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const KezVisionTextBoxV1075& b = boxes[j];
      const auto overlap = vision::overlapOf({a.x, a.y, a.width, a.height}, {b.x, b.y, b.width, b.height});
      const double ratio = overlap.unionArea < kSmallestUnion ? overlap.intersection / kSmallestUnion
                                                              : overlap.intersection / overlap.unionArea;
      if (ratio > kOverlapRatio) ++report.overlapPairsDetected;
    }
  }
  for (const KezVisionTextBoxV1075& b : boxes) {
    if (b.x < kLowEdgeMargin || b.x + b.width > kHighEdgeMargin || b.y < kLowEdgeMargin ||
        b.y + b.height > kHighEdgeMargin) {
      ++report.edgeClippedBoxes;
    }
  }
  for (const std::string& reading : readings) {
    if (enforceConsumerCopyCleanliness) {
      const std::string upper = platform::unicode::uppercased(reading);
      for (const std::string_view term : forbiddenConsumerTerms) {
        if (upper.find(term) != std::string::npos) {
          report.forbiddenJargonLeaks.push_back(std::string(term) + " in '" + reading + "'");
        }
      }
    }
    report.recognizedStrings.push_back(reading);
  }
  report.recognizedTextCount = static_cast<std::int64_t>(boxes.size());
  report.passedCleanLayoutGate = !report.recognitionError && report.overlapPairsDetected == 0 &&
                                 report.edgeClippedBoxes == 0 && report.forbiddenJargonLeaks.empty();
  return report;
}

KezVisionCriticReportV1075 auditImage(const RasterImage& cgImage, std::string_view imageName,
                                      bool enforceConsumerCopyCleanliness) {
  return auditImage(*vision::systemTextRecognizer(), cgImage, imageName, enforceConsumerCopyCleanliness);
}

std::optional<KezVisionCriticReportV1075> auditPNG(const std::filesystem::path& url,
                                                   bool enforceConsumerCopyCleanliness) {
  auto image = readPngImage(url);
  // No report means the file could not be decoded; a recogniser failure still gives a report.
  if (!image) return std::nullopt;
  return auditImage(image.value(), url.filename().string(), enforceConsumerCopyCleanliness);
}

SelfTestTrapResult runSelfTestTrapCheck() {
  using platform::canvas::Color;
  const RasterImage trap = drawTextLinePicture(
      960, 240, Color::rgb(0.05, 0.07, 0.12),
      {{"INTERNAL TTFT METAL 4 DEBUG", "HelveticaNeue-Bold", 42, Color::rgb(1, 1, 1), 60, 110}});
  SelfTestTrapResult result;
  if (trap.empty()) {
    result.report.imageName = "trap";
    return result;
  }
  result.report = auditImage(trap, "synthetic_jargon_trap", true);
  // Both conditions are needed: a recogniser error also fails the gate but names no leak, so it
  // does not count as a catch.
  result.caughtTrapOrLeak =
      !result.report.passedCleanLayoutGate && !result.report.forbiddenJargonLeaks.empty();
  return result;
}

}  // namespace KezVisionLayoutOverlapCriticV1075
