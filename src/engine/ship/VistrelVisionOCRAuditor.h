#pragma once

// The engine's own text-legibility check for rendered frames: reads the text of an image (fast
// recognition, no language correction) and counts overlapping text boxes, boxes at the image
// border and internal words that leaked into player-visible text. Its terms and thresholds are its
// own, smaller than the asset tools' OCR critic. Offered to tools; stateless, synchronous and
// callable from any thread; nothing here throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assetio/image/RasterImage.h"
#include "platform/vision/TextBoxGeometry.h"
#include "platform/vision/TextRecognizer.h"

namespace VistrelVisionOCRAuditor {

inline constexpr std::array<std::string_view, 10> forbiddenTerms = {
    "TTFT", "TOK/S", "THERMALSTATE", "METAL 4 DEBUG", "DEBUG",
    "TODO", "FIXME", "FATALERROR",   "VHMS",          "MTLBUFFER"};

// A text box: the recogniser's best reading and its normalised box (origin at the lower left).
struct Box {
  std::string text;
  platform::vision::NormalizedRect r;
};

struct AuditResult {
  // Regions where text is, read or not; overlaps and clips are counted over them, leaks over what
  // was read.
  std::int64_t recognized = 0;
  std::int64_t overlaps = 0;
  std::int64_t clips = 0;
  std::vector<std::string> leaks;
  bool passed = false;
  // Why the text could not be read, when the recogniser failed; then the audit does not pass.
  std::optional<std::string> recognitionError;
};

// The audit with the system recogniser (Tesseract).
AuditResult audit(const RasterImage& cgImage);
// The same audit reading the text with `recognizer`.
AuditResult audit(platform::vision::TextRecognizer& recognizer, const RasterImage& cgImage);

// Renders a label full of internal words and checks that the audit catches it.
bool verifySyntheticTrapCaught();

}  // namespace VistrelVisionOCRAuditor
