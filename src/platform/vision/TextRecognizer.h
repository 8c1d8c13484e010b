#pragma once

// Text recognition in place of the Vision framework's text request: one call finds the lines of
// text in an image and reads them. It answers two questions apart, because they fail apart: where
// text is (every line found, read or not: text drawn across other text, or too dim to read well,
// still occupies its place) and what it says (the lines read with confidence, with their
// candidate readings, best first). Boxes are in normalised coordinates, origin at the lower left.
//
// The seam lets the text critics run on hand-made observations in tests; the one real backend is
// Tesseract 5 (systemTextRecognizer). Recognizers are safe to call from any thread, also in
// parallel; a call blocks its thread until recognition has finished.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/vision/TextBoxGeometry.h"

namespace platform::vision {

// Error codes of the domain "vision".
enum class VisionError : int {
  engineUnavailable = 1,  // The recognition engine or its language data could not be loaded.
  badImage = 2,           // The pixels do not describe an image the engine can take.
  recognitionFailed = 3,
};

inline constexpr std::string_view kVisionDomain = "vision";

// `accurate` reads slowly and well; `fast` trades some accuracy for speed (the backend says how).
enum class RecognitionLevel { accurate, fast };

struct TextRecognitionOptions {
  RecognitionLevel level = RecognitionLevel::accurate;
  // Dictionary-based correction of the readings; the critics turn it off to see what is drawn.
  bool usesLanguageCorrection = true;
  // Lines lower than this fraction of the image height are not reported (neither found nor read);
  // 0 reports all.
  double minimumTextHeight = 0;
};

struct RecognizedTextObservation {
  NormalizedRect boundingBox;
  // Best first; may be empty.
  std::vector<std::string> candidates;
  // How sure the engine is of the best candidate, 0 to 1.
  double confidence = 1;
};

struct TextRecognition {
  // Every line of text found, read or not, in reading order: where text is.
  std::vector<NormalizedRect> regions;
  // The lines read with confidence, in reading order: what the text says. Each lies within the
  // regions; a line read across other text may span several.
  std::vector<RecognizedTextObservation> observations;

  // Observations whose boxes are also the regions (text that was found and read, nothing else).
  static TextRecognition ofReadLines(std::vector<RecognizedTextObservation> observations) {
    TextRecognition recognition;
    for (const auto& observation : observations) recognition.regions.push_back(observation.boundingBox);
    recognition.observations = std::move(observations);
    return recognition;
  }
  bool empty() const { return regions.empty() && observations.empty(); }
};

// Tightly packed 8-bit RGBA pixels (premultiplied or straight; the engine reads colours), rows top
// first.
struct RgbaPixels {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The text found and read. Nothing found means the image holds no text the engine could see; an
  // engine that could not run is an error, never an empty answer.
  virtual Result<TextRecognition> recognize(const RgbaPixels& image,
                                            const TextRecognitionOptions& options) = 0;
};

// The process's Tesseract recognizer (English language data). Cheap to call often: each thread
// keeps its loaded engines.
std::shared_ptr<TextRecognizer> systemTextRecognizer();

}  // namespace platform::vision
