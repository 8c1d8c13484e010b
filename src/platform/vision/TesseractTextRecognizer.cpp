// Text recognition on Tesseract 5 with its English data. Each Vision-like request maps to:
// - page segmentation "sparse text": a rendered frame holds scattered labels, not a page of
//   columns, so every line is looked for wherever it is;
// - both levels use the LSTM line recognizer (the English data Debian ships has no classic
//   classifier). The engine reads dark text on light ground best, so the image goes in as grey
//   levels, inverted when it is mostly dark (a rendered frame with light HUD text). Accurate then
//   reads a line a second time inverted when the first reading is unsure (dark text on a light
//   pill inside a dark frame). Fast reads the image at half resolution when its shorter side is
//   at least 720 pixels (four times fewer pixels; text below about 12 pixels is lost), accurate
//   always at full resolution;
// - Tesseract reports what it makes of every blob, textures of the 3D scene included, where
//   Vision reports only text: lines it is unsure of (confidence below 70 of 100) or with fewer
//   than two letters or digits are taken as no text;
// - language correction off: every dictionary (system and frequent words, punctuation, numbers,
//   bigrams, unambiguous words) is left unloaded, so readings are what the pixels show.
// Line boxes come from the text-line level of the result iterator in pixels (origin top left) and
// are turned into normalised rectangles with the origin at the lower left.

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/vision/TextRecognizer.h"

namespace platform::vision {
namespace {

constexpr const char* kLanguage = "eng";
constexpr int kFastHalvingMinSide = 720;
constexpr float kMinLineConfidence = 70.0f;
constexpr float kMinIconWordConfidence = 50.0f;

// ASCII letters and digits; symbols outside ASCII (©, ¢, —) are what Tesseract makes of icons.
int alphanumericCount(const std::string& text) {
  int count = 0;
  for (const unsigned char c : text) count += std::isalnum(c) ? 1 : 0;
  return count;
}

bool looksLikeText(const std::string& text, float confidence) {
  return confidence >= kMinLineConfidence && alphanumericCount(text) >= 2;
}

struct Word {
  std::string text;
  float confidence = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A word at the end of a line that is an icon rather than text: no letter or digit, or one the
// engine is far from sure of.
bool looksLikeIcon(const Word& word) {
  return alphanumericCount(word.text) == 0 || !(word.confidence >= kMinIconWordConfidence);
}

struct Line {
  std::vector<Word> words;
  float confidence = 0;
};

// 2 x 2 box average; an odd last row or column is dropped.
std::vector<std::uint8_t> halved(const std::vector<std::uint8_t>& grey, int width, int height) {
  const int w = width / 2, h = height / 2;
  std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* a = grey.data() + std::size_t(2 * y) * std::size_t(width);
    const std::uint8_t* b = a + width;
    for (int x = 0; x < w; ++x) {
      out[std::size_t(y) * w + x] =
          static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) / 4);
    }
  }
  return out;
}

Error visionError(VisionError code, std::string message) {
  return makeError(std::string(kVisionDomain), static_cast<int>(code), std::move(message));
}

struct EngineKey {
  RecognitionLevel level;
  bool correction;
  friend bool operator<(const EngineKey& a, const EngineKey& b) {
    return std::pair(int(a.level), a.correction) < std::pair(int(b.level), b.correction);
  }
};

struct EngineDeleter {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

Result<tesseract::TessBaseAPI*> engineFor(const EngineKey& key) {
  using R = Result<tesseract::TessBaseAPI*>;
  // A Tesseract engine is not reentrant and costly to load, so each thread keeps its own.
  thread_local std::map<EngineKey, Engine> engines;
  if (auto it = engines.find(key); it != engines.end()) return R::success(it->second.get());

  Engine api(new tesseract::TessBaseAPI());
  std::vector<std::string> names = {"debug_file"};
  std::vector<std::string> values = {"/dev/null"};
  if (!key.correction) {
    for (const char* dawg : {"load_system_dawg", "load_freq_dawg", "load_punc_dawg", "load_number_dawg",
                             "load_unambig_dawg", "load_bigram_dawg"}) {
      names.emplace_back(dawg);
      values.emplace_back("0");
    }
  }
  if (api->Init(nullptr, kLanguage, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
    return R::failure(visionError(VisionError::engineUnavailable,
                                  "Tesseract could not load its English language data for this mode"));
  }
  api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  api->SetVariable("tessedit_do_invert", "1");
  tesseract::TessBaseAPI* raw = api.get();
  engines.emplace(key, std::move(api));
  return R::success(raw);
}

std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
  while (!s.empty() && isSpace(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && isSpace(s[start])) ++start;
  return s.substr(start);
}

// Rec. 709 luma of the stored values, inverted when the mean is below mid-grey.
std::vector<std::uint8_t> polarityNormalisedGrey(const RgbaPixels& image) {
  const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
  std::vector<std::uint8_t> grey(count);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = image.rgba.data() + i * 4;
    const int luma = (2126 * p[0] + 7152 * p[1] + 722 * p[2] + 5000) / 10000;
    grey[i] = static_cast<std::uint8_t>(luma);
    sum += static_cast<std::uint64_t>(luma);
  }
  if (sum < count * 128) {
    for (auto& g : grey) g = static_cast<std::uint8_t>(255 - g);
  }
  return grey;
}

class TesseractTextRecognizer final : public TextRecognizer {
 public:
  Result<std::vector<RecognizedTextObservation>> recognize(const RgbaPixels& image,
                                                           const TextRecognitionOptions& options) override {
    using R = Result<std::vector<RecognizedTextObservation>>;
    const std::uint64_t needed =
        std::uint64_t(std::max(image.width, 0)) * std::uint64_t(std::max(image.height, 0)) * 4;
    if (image.width < 1 || image.height < 1 || image.rgba.size() < needed) {
      return R::failure(visionError(VisionError::badImage, "the pixels do not cover the image size"));
    }
    auto engine = GLOAM_TRY(engineFor({options.level, options.usesLanguageCorrection}));
    tesseract::TessBaseAPI& api = *engine;

    std::vector<std::uint8_t> grey = polarityNormalisedGrey(image);
    int width = image.width;
    int height = image.height;
    if (options.level == RecognitionLevel::fast && std::min(width, height) >= kFastHalvingMinSide) {
      grey = halved(grey, width, height);
      width /= 2;
      height /= 2;
    }
    api.SetImage(grey.data(), width, height, 1, width);
    // Rendered frames carry no resolution; 144 dpi keeps Tesseract from guessing a wrong one.
    api.SetSourceResolution(144);
    if (api.Recognize(nullptr) != 0) {
      api.Clear();
      return R::failure(
          visionError(VisionError::recognitionFailed, "Tesseract could not recognise the image"));
    }
    // Lines are gathered word by word, so that icons at either end of a line (read as "@", "©" or
    // a doubtful word) neither stretch its box nor join its text.
    std::vector<Line> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
      do {
        if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
          lines.push_back({{}, it->Confidence(tesseract::RIL_TEXTLINE)});
        }
        Word word;
        if (!it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) continue;
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
        word.text = trimmed(utf8.get());
        word.confidence = it->Confidence(tesseract::RIL_WORD);
        if (!word.text.empty()) lines.back().words.push_back(std::move(word));
      } while (it->Next(tesseract::RIL_WORD));
    }
    std::vector<RecognizedTextObservation> observations;
    const double w = width;
    const double h = height;
    for (Line& line : lines) {
      auto& words = line.words;
      while (!words.empty() && looksLikeIcon(words.front())) words.erase(words.begin());
      while (!words.empty() && looksLikeIcon(words.back())) words.pop_back();
      if (words.empty()) continue;
      std::string text;
      int left = words.front().left, top = words.front().top, right = words.front().right;
      int bottom = words.front().bottom;
      for (const Word& word : words) {
        text += (text.empty() ? "" : " ") + word.text;
        left = std::min(left, word.left);
        top = std::min(top, word.top);
        right = std::max(right, word.right);
        bottom = std::max(bottom, word.bottom);
      }
      if (!looksLikeText(text, line.confidence)) continue;
      RecognizedTextObservation observation;
      observation.boundingBox = {left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h};
      if (observation.boundingBox.height < options.minimumTextHeight) continue;
      observation.candidates.push_back(std::move(text));
      observations.push_back(std::move(observation));
    }
    api.Clear();
    return R::success(std::move(observations));
  }
};

}  // namespace

std::shared_ptr<TextRecognizer> makeTesseractTextRecognizer() {
  return std::make_shared<TesseractTextRecognizer>();
}

}  // namespace platform::vision
