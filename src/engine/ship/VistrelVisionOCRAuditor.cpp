#include "engine/ship/VistrelVisionOCRAuditor.h"

#include "assetio/image/TextLinePicture.h"
#include "platform/foundation/Unicode.h"

namespace vision = platform::vision;

namespace VistrelVisionOCRAuditor {
namespace {

constexpr double kOverlapRatio = 0.04;
constexpr double kBorderLow = 0.004;
constexpr double kBorderHigh = 0.996;
constexpr std::int64_t kMinBoxes = 3;

}  // namespace

AuditResult audit(vision::TextRecognizer& recognizer, const RasterImage& cgImage) {
  AuditResult result;
  // Overlap and border rules measure every region where text is, read or not; the leak rule reads
  // what was read.
  std::vector<vision::NormalizedRect> regions;
  std::vector<std::string> readings;
  if (cgImage.empty()) {
    result.recognitionError = "the image is empty";
  } else {
    const std::vector<std::uint8_t> rgba = cgImage.premultipliedRgbaBytes();
    vision::TextRecognitionOptions options;
    options.level = vision::RecognitionLevel::fast;
    options.usesLanguageCorrection = false;
    auto text = recognizer.recognize({cgImage.width(), cgImage.height(), rgba}, options);
    if (!text) {
      result.recognitionError = text.error().message;
    } else {
      regions = text.value().regions;
      for (const auto& observation : text.value().observations) {
        if (!observation.candidates.empty()) readings.push_back(observation.candidates.front());
      }
    }
  }
  result.recognized = static_cast<std::int64_t>(regions.size());

  for (std::size_t i = 0; i < regions.size(); ++i) {
    for (std::size_t j = i + 1; j < regions.size(); ++j) {
      const vision::NormalizedRect& a = regions[i];
      const vision::NormalizedRect& b = regions[j];
      // Only a real intersection counts: positive width and height.
      const double ix = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
      const double iy = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
      if (!(ix > 0 && iy > 0)) continue;
      const auto overlap = vision::overlapOf(a, b);
      if (overlap.unionArea > 0 && overlap.intersection / overlap.unionArea > kOverlapRatio)
        ++result.overlaps;
    }
  }
  for (const vision::NormalizedRect& r : regions) {
    if (r.x < kBorderLow || r.maxX() > kBorderHigh || r.y < kBorderLow || r.maxY() > kBorderHigh)
      ++result.clips;
  }
  for (const std::string& reading : readings) {
    const std::string upper = platform::unicode::uppercased(reading);
    for (const std::string_view term : forbiddenTerms) {
      if (upper.find(term) != std::string::npos)
        result.leaks.push_back(std::string(term) + " in '" + reading + "'");
    }
  }
  result.passed = !result.recognitionError && result.recognized >= kMinBoxes && result.overlaps == 0 &&
                  result.clips == 0 && result.leaks.empty();
  return result;
}

AuditResult audit(const RasterImage& cgImage) { return audit(*vision::systemTextRecognizer(), cgImage); }

bool verifySyntheticTrapCaught() {
  using platform::canvas::Color;
  const RasterImage trap = drawTextLinePicture(
      960, 240, Color::rgb(0.05, 0.07, 0.12),
      {{"INTERNAL TTFT METAL 4 DEBUG", "AvenirNext-Bold", 42, Color::rgb(1, 1, 1), 60, 110}});
  if (trap.empty()) return false;
  // A single label may fail the audit through too few boxes alone, so the leak list is what shows
  // that the words were read.
  const AuditResult result = audit(trap);
  return !result.leaks.empty() && !result.passed;
}

}  // namespace VistrelVisionOCRAuditor
