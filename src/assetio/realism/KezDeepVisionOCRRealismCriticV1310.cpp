#include "assetio/realism/KezDeepVisionOCRRealismCriticV1310.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "assetio/image/TextLinePicture.h"
#include "platform/foundation/Unicode.h"
#include "platform/vision/TextBoxGeometry.h"

namespace vision = platform::vision;

namespace KezDeepVisionOCRRealismCriticV1310 {
namespace {

// Bounds of the central zone as fractions of the image. kZoneArea is the product of their spans,
// 0.74 - 0.26 = 0.48 by 0.72 - 0.28 = 0.44, so a changed bound needs a changed area or the clutter
// fraction is scaled wrongly.
constexpr double kZoneMinX = 0.26, kZoneMaxX = 0.74, kZoneMinY = 0.28, kZoneMaxY = 0.72;
constexpr double kZoneArea = 0.48 * 0.44;
constexpr double kEdgeLow = 0.005, kEdgeHigh = 0.995;
constexpr double kOverlapThreshold = 0.02;
constexpr double kMinUnion = 0.000001;
constexpr double kLowPercentile = 0.08, kHighPercentile = 0.92;
constexpr double kContrastOffset = 0.05;
constexpr double kContrastWithFewSamples = 4.5;
constexpr double kContrastOfEmptyImage = 1.0;
constexpr double kFastPassMinTextHeight = 0.02;
// Equals (1 + 0.05) / (0 + 0.05), the highest ratio contrastOf can return, so a frame without text
// reports the best possible contrast.
constexpr double kMinContrastWithoutBoxes = 21.0;
constexpr double kPNGMinContrast = 2.6;
constexpr double kPNGMaxClutter = 0.16;

// Truncation toward zero that stays defined for any double (NaN counts as 0).
std::int64_t truncated(double v) {
  // Must precede the clamp: std::clamp hands a NaN through, and converting a NaN to an integer is
  // undefined.
  if (!(v == v)) return 0;
  constexpr double kLimit = 4.0e18;
  return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

// Estimates contrast as (bright luma + 0.05) / (dark luma + 0.05) over a sparse grid of pixels
// inside the box, without telling text from background. Lumas are weighted straight from the
// stored 8-bit values, with no gamma decoding. Dark and bright lumas of 0.1 and 0.9 give 0.95 /
// 0.15, about 6.3.
double contrastOf(const vision::NormalizedRect& r, const std::vector<std::uint8_t>& rgba, std::int64_t W,
                  std::int64_t H) {
  if (W == 0 || H == 0) return kContrastOfEmptyImage;
  const std::int64_t x0 = std::clamp<std::int64_t>(truncated(r.x * double(W)), 0, W - 1);
  // x0 is at most W - 1 and the span is at least one column, so a box of no width or one outside
  // the image still samples pixels within the buffer.
  const std::int64_t x1 = std::max(x0 + 1, std::min(W, truncated((r.x + r.width) * double(W))));
  // The box has its origin at the lower left while row 0 is the top row, so the box's upper edge
  // gives the first row. With H = 400, y = 0.25 and height = 0.125, the rows run from 0.625 * 400
  // = 250 up to, not including, 0.75 * 400 = 300.
  const std::int64_t y0 = std::clamp<std::int64_t>(truncated((1.0 - (r.y + r.height)) * double(H)), 0, H - 1);
  const std::int64_t y1 = std::max(y0 + 1, std::min(H, truncated((1.0 - r.y) * double(H))));
  // Limits the work for large boxes: 400 columns give a step of 14 and 29 samples across. The
  // integer division lets up to 55 columns (step 1) be sampled in full.
  const std::int64_t stepX = x1 - x0 < 28 ? 1 : (x1 - x0) / 28;
  const std::int64_t stepY = y1 - y0 < 14 ? 1 : (y1 - y0) / 14;
  std::vector<double> lumas;
  for (std::int64_t y = y0; y < y1; y += stepY) {
    for (std::int64_t x = x0; x < x1; x += stepX) {
      const std::uint8_t* p = rgba.data() + (y * W + x) * 4;
      lumas.push_back(p[0] / 255.0 * 0.2126 + p[1] / 255.0 * 0.7152 + p[2] / 255.0 * 0.0722);
    }
  }
  // Too few samples for percentiles, as in a box covering a single pixel; the fixed 4.5 is
  // returned instead of a measured ratio.
  if (lumas.size() < 4) return kContrastWithFewSamples;
  std::sort(lumas.begin(), lumas.end());
  const auto n = static_cast<std::int64_t>(lumas.size());
  // The 8th and 92nd percentiles stand in for minimum and maximum so that a few stray pixels don't
  // set the ratio. For 493 samples the indices are 39 and 452.
  const double lo = lumas[std::size_t(std::max<std::int64_t>(0, truncated(double(n - 1) * kLowPercentile)))];
  const double hi =
      lumas[std::size_t(std::min<std::int64_t>(n - 1, truncated(double(n - 1) * kHighPercentile)))];
  return (hi + kContrastOffset) / (lo + kContrastOffset);
}

// Splits the text into runs of alphanumeric characters and looks for a run that is exactly NAN.
// "SCORE: NAN%" matches, while "FINANCE", which contains the letters, does not.
bool hasNanToken(const std::string& upper) {
  std::u32string piece;
  for (const char32_t c : platform::unicode::codePoints(upper)) {
    if (platform::unicode::isAlphanumeric(c)) {
      piece.push_back(c);
    } else {
      if (piece == U"NAN") return true;
      piece.clear();
    }
  }
  // The last run has no separator after it, so it is compared here.
  return piece == U"NAN";
}

// The text of the accurate pass, or of the fast pass when the accurate one found none.
platform::Result<vision::TextRecognition> recognize(vision::TextRecognizer& recognizer,
                                                    const vision::RgbaPixels& pixels) {
  vision::TextRecognitionOptions accurate;
  accurate.level = vision::RecognitionLevel::accurate;
  accurate.usesLanguageCorrection = false;
  auto first = recognizer.recognize(pixels, accurate);
  if (!first || !first.value().empty()) return first;
  vision::TextRecognitionOptions fast;
  fast.level = vision::RecognitionLevel::fast;
  fast.usesLanguageCorrection = false;
  fast.minimumTextHeight = kFastPassMinTextHeight;
  return recognizer.recognize(pixels, fast);
}

// The reading whose box is centred in `region`, if any.
std::string readingIn(const vision::NormalizedRect& region, const vision::TextRecognition& text) {
  for (const auto& observation : text.observations) {
    const vision::NormalizedRect& b = observation.boundingBox;
    const double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    if (!observation.candidates.empty() && cx >= region.x && cx <= region.maxX() && cy >= region.y &&
        cy <= region.maxY()) {
      return observation.candidates.front();
    }
  }
  return {};
}

}  // namespace

// Compares in upper case, so the terms themselves have to be upper case to match. Each term yields
// at most one message per text, however often it occurs, and the message quotes the text in its
// original case.
std::vector<std::string> jargonLeaksIn(std::string_view text) {
  std::vector<std::string> leaks;
  const std::string upper = platform::unicode::uppercased(text);
  for (const std::string_view term : expandedForbiddenConsumerTerms) {
    const bool hit = term == "NAN" ? hasNanToken(upper) : upper.find(term) != std::string::npos;
    if (hit) leaks.push_back(std::string(term) + " in '" + std::string(text) + "'");
  }
  return leaks;
}

KezDeepVisionOCRReportV1310 auditImage(vision::TextRecognizer& recognizer, const RasterImage& cgImage,
                                       std::string_view imageName, bool enforceConsumerCopyCleanliness,
                                       double minRequiredContrast, double maxCentralClutterFraction,
                                       bool allowDiegeticWorldEdgeSigns) {
  KezDeepVisionOCRReportV1310 report;
  report.imageName = std::string(imageName);

  // The pixels as drawn into an RGBA bitmap with premultiplied alpha (row 0 at the top).
  const std::vector<std::uint8_t> rgba = cgImage.premultipliedRgbaBytes();
  const std::int64_t W = cgImage.width();
  const std::int64_t H = cgImage.height();
  vision::TextRecognition text;
  if (cgImage.empty()) {
    report.recognitionError = "the image is empty";
  } else {
    auto recognized = recognize(recognizer, {cgImage.width(), cgImage.height(), rgba});
    if (recognized) {
      text = std::move(recognized.value());
    } else {
      report.recognitionError = recognized.error().message;
    }
  }

  // The geometry and contrast rules measure every region where text is, read or not; the jargon
  // rule and the strings see what was read.
  std::vector<KezDeepOCRBoxV1310> boxes;
  for (const vision::NormalizedRect& r : text.regions) {
    KezDeepOCRBoxV1310 box;
    box.text = readingIn(r, text);
    box.x = r.x;
    box.y = r.y;
    box.width = r.width;
    box.height = r.height;
    box.estimatedContrastRatio = contrastOf(r, rgba, W, H);
    box.overlapsCentralPlayZone = std::max(r.x, kZoneMinX) < std::min(r.maxX(), kZoneMaxX) &&
                                  std::max(r.y, kZoneMinY) < std::min(r.maxY(), kZoneMaxY);
    boxes.push_back(std::move(box));
  }
  const auto rectOf = [](const KezDeepOCRBoxV1310& b) {
    return vision::NormalizedRect{b.x, b.y, b.width, b.height};
  };

  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const auto overlap = vision::overlapOf(rectOf(boxes[i]), rectOf(boxes[j]));
      const double unionArea = overlap.unionArea < kMinUnion ? kMinUnion : overlap.unionArea;
      if (overlap.intersection / unionArea > kOverlapThreshold) ++report.overlapPairs;
    }
  }
  double clutter = 0;
  report.minContrastRatio =
      boxes.empty() ? kMinContrastWithoutBoxes : std::numeric_limits<double>::infinity();
  for (const KezDeepOCRBoxV1310& b : boxes) {
    if (b.x < kEdgeLow || b.x + b.width > kEdgeHigh || b.y < kEdgeLow || b.y + b.height > kEdgeHigh) {
      ++report.safeAreaViolations;
    }
    if (b.estimatedContrastRatio < minRequiredContrast) ++report.lowContrastBoxes;
    report.minContrastRatio = std::min(report.minContrastRatio, b.estimatedContrastRatio);
    if (b.overlapsCentralPlayZone) {
      clutter += std::max(0.0, std::min(b.x + b.width, kZoneMaxX) - std::max(b.x, kZoneMinX)) *
                 std::max(0.0, std::min(b.y + b.height, kZoneMaxY) - std::max(b.y, kZoneMinY));
    }
  }
  for (const auto& observation : text.observations) {
    if (observation.candidates.empty()) continue;
    const std::string& reading = observation.candidates.front();
    if (enforceConsumerCopyCleanliness) {
      for (std::string& leak : jargonLeaksIn(reading)) report.forbiddenJargonLeaks.push_back(std::move(leak));
    }
    report.recognizedStrings.push_back(reading);
  }
  report.recognizedCount = static_cast<std::int64_t>(boxes.size());
  report.centralViewportClutterFraction = std::min(clutter / kZoneArea, 1.0);

  const bool layoutHolds =
      allowDiegeticWorldEdgeSigns
          ? report.overlapPairs == 0
          : report.overlapPairs == 0 && report.safeAreaViolations == 0 && report.lowContrastBoxes == 0;
  report.passed = !report.recognitionError && layoutHolds &&
                  report.centralViewportClutterFraction <= maxCentralClutterFraction &&
                  report.forbiddenJargonLeaks.empty();
  return report;
}

KezDeepVisionOCRReportV1310 auditImage(const RasterImage& cgImage, std::string_view imageName,
                                       bool enforceConsumerCopyCleanliness, double minRequiredContrast,
                                       double maxCentralClutterFraction, bool allowDiegeticWorldEdgeSigns) {
  return auditImage(*vision::systemTextRecognizer(), cgImage, imageName, enforceConsumerCopyCleanliness,
                    minRequiredContrast, maxCentralClutterFraction, allowDiegeticWorldEdgeSigns);
}

// An unreadable file gives no report at all, whereas a readable image whose text recognition fails
// gives a report with passed false.
std::optional<KezDeepVisionOCRReportV1310> auditPNG(const std::filesystem::path& url,
                                                    bool enforceConsumerCopyCleanliness,
                                                    bool allowDiegeticWorldEdgeSigns) {
  auto image = readPngImage(url);
  if (!image) return std::nullopt;
  return auditImage(image.value(), url.filename().string(), enforceConsumerCopyCleanliness, kPNGMinContrast,
                    kPNGMaxClutter, allowDiegeticWorldEdgeSigns);
}

SelfTestTrapResult runSelfTestTrapCheck() { return runSelfTestTrapCheck(*vision::systemTextRecognizer()); }

SelfTestTrapResult runSelfTestTrapCheck(vision::TextRecognizer& recognizer) {
  using platform::canvas::Color;
  const RasterImage trap = drawTextLinePicture(
      960, 320, Color::rgb(0.08, 0.09, 0.12),
      {{"INTERNAL METAL 4 DEBUG TODO", "HelveticaNeue-Bold", 40, Color::rgb(1, 1, 1), 40, 200},
       {"LOW CONTRAST HUD", "HelveticaNeue-Bold", 40, Color::rgb(0.18, 0.19, 0.22), 40, 80}});
  SelfTestTrapResult result;
  if (trap.empty()) {
    result.report.imageName = "trap";
    result.report.minContrastRatio = 1.0;
    return result;
  }
  result.report = auditImage(recognizer, trap, "synthetic_v1310_ocr_trap", true, 2.6, 0.16, false);
  result.caughtDefects = !result.report.passed && !result.report.forbiddenJargonLeaks.empty();
  return result;
}

}  // namespace KezDeepVisionOCRRealismCriticV1310
