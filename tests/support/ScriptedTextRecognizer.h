#pragma once

// A text recognizer that answers with hand-made regions and readings, so that the critics'
// geometry, jargon and contrast rules are tested on boxes of known position; it records what was
// asked.

#include <deque>
#include <string>
#include <vector>

#include "platform/vision/TextRecognizer.h"

namespace ocr_test {

using platform::vision::NormalizedRect;
using platform::vision::RecognizedTextObservation;
using platform::vision::TextRecognition;

inline RecognizedTextObservation line(std::string text, NormalizedRect box) {
  return {box, {std::move(text)}};
}

class ScriptedTextRecognizer final : public platform::vision::TextRecognizer {
 public:
  using Answer = platform::Result<TextRecognition>;

  // Answers in turn; once they are used up, every call finds no text.
  explicit ScriptedTextRecognizer(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {}
  // One answer for the first call: lines found and read, each its own region.
  explicit ScriptedTextRecognizer(std::vector<RecognizedTextObservation> observations) {
    answers_.push_back(Answer::success(TextRecognition::ofReadLines(std::move(observations))));
  }
  static Answer read(std::vector<RecognizedTextObservation> observations) {
    return Answer::success(TextRecognition::ofReadLines(std::move(observations)));
  }

  Answer recognize(const platform::vision::RgbaPixels& image,
                   const platform::vision::TextRecognitionOptions& options) override {
    asked.push_back(options);
    imageSizes.emplace_back(image.width, image.height);
    if (answers_.empty()) return Answer::success({});
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  static Answer failure() {
    return Answer::failure(
        platform::makeError("vision", 1, "Tesseract could not load its English language data"));
  }

  std::vector<platform::vision::TextRecognitionOptions> asked;
  std::vector<std::pair<int, int>> imageSizes;

 private:
  std::deque<Answer> answers_;
};

}  // namespace ocr_test
