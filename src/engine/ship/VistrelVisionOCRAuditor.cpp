/*
 * Judges whether the text in a picture is legible and free of internal words. The main audit turns
 * the recogniser's readings into boxes, compares them pairwise, then tests each one against the
 * border and the forbidden terms; the verdict comes last, from the counts. An empty picture or a
 * failed recognition leaves no boxes, so the same path runs through and ends in a fail. The trap
 * check feeds a drawn label through the system-recogniser overload.
 */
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
  std::vector<Box> boxes;
  if (cgImage.empty()) {
    result.recognitionError = "the image is empty";
  } else {
    const std::vector<std::uint8_t> rgba = cgImage.premultipliedRgbaBytes();
    vision::TextRecognitionOptions options;
    options.level = vision::RecognitionLevel::fast;
    options.usesLanguageCorrection = false;
    auto observations = recognizer.recognize({cgImage.width(), cgImage.height(), rgba}, options);
    if (!observations) {
      result.recognitionError = observations.error().message;
    } else {
      for (const auto& observation : observations.value()) {
        // A reading without candidates is left out here, so it does not count towards the minimum
        // of boxes either.
        if (!observation.candidates.empty())
          boxes.push_back({observation.candidates.front(), observation.boundingBox});
      }
    }
  }
  result.recognized = static_cast<std::int64_t>(boxes.size());

  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const vision::NormalizedRect& a = boxes[i].r;
      const vision::NormalizedRect& b = boxes[j].r;
      // Only a real intersection counts: positive width and height.
      const double ix = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
      const double iy = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
      if (!(ix > 0 && iy > 0)) continue;
      const auto overlap = vision::overlapOf(a, b);
      // Two boxes of area 0.02 sharing 0.002 have a union of 0.038 and a ratio of 0.053, which
      // counts; sharing 0.001 gives 0.026, which does not.
      if (overlap.unionArea > 0 && overlap.intersection / overlap.unionArea > kOverlapRatio)
        ++result.overlaps;
    }
  }
  for (const Box& box : boxes) {
    if (box.r.x < kBorderLow || box.r.maxX() > kBorderHigh || box.r.y < kBorderLow ||
        box.r.maxY() > kBorderHigh) {
      ++result.clips;
    }
    const std::string upper = platform::unicode::uppercased(box.text);
    // The terms are upper case, hence the uppercased copy. Matching is by substring and one box
    // can add several leaks: "METAL 4 DEBUG" also matches "DEBUG".
    for (const std::string_view term : forbiddenTerms) {
      if (upper.find(term) != std::string::npos)
        result.leaks.push_back(std::string(term) + " in '" + box.text + "'");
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
