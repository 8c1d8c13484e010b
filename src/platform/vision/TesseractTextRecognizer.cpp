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
//   Vision reports only text: readings it is unsure of (confidence below 70 of 100, or below 90
//   for two or three letters or digits) or with fewer than two are taken as no reading;
// - language correction off: every dictionary (system and frequent words, punctuation, numbers,
//   bigrams, unambiguous words) is left unloaded, so readings are what the pixels show.
// Where text is comes from our line detector (TextRegionDetector) as well as from the readings:
// Tesseract reads text drawn across other text as one garbled line it is unsure of, and its
// whole-image threshold loses a dim line beside a bright one. Each found line that no reading
// covers is read again on its own, stretched to its own range of grey; found lines that cross
// inside one reading, and found lines that stay unread but are plainly text, are regions of their
// own. Boxes are in pixels (origin top left) until they are turned into normalised rectangles with
// the origin at the lower left.

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/vision/TextRecognizer.h"
#include "platform/vision/TextRegionDetector.h"

namespace platform::vision {
namespace {

constexpr const char* kLanguage = "eng";
constexpr int kFastHalvingMinSide = 720;
constexpr float kMinLineConfidence = 70.0f;
constexpr int kShortReadingLetters = 3;
constexpr float kMinShortReadingConfidence = 90.0f;
constexpr float kMinIconWordConfidence = 50.0f;
// A found line is read again on its own when it has this many glyphs (fewer are mostly scene
// texture) and its pixels span at least this many grey levels.
constexpr int kReadAloneMinGlyphs = 4;
constexpr int kMinStretchRange = 12;
// A found line lies within a reading when this share of its area does; a reading that holds none
// is as high as the found lines it shares this much of their area with.
constexpr double kCoveredShare = 0.5;
constexpr double kTouchedShare = 0.25;
// Found lines inside one reading cross when they share more than this part of their union.
constexpr double kCrossingShare = 0.02;
// A found line that cannot be read is still text when it is this many times as long as it is
// high, with this many glyphs (letters that touch are one) of type-like heights, this far (grey
// levels) above their ground: a line drawn over other text, or scrambled, is not read but is
// there.
constexpr double kUnreadMinLength = 3;
constexpr int kUnreadMinGlyphs = 3;
// Found lines whose tops or baselines lie within this share of the smaller's height are at the
// same height.
constexpr double kSameBandShare = 0.2;
// Lines of one size: heights within this ratio (lower case beside capitals is about 0.73).
constexpr double kSameSizeRatio = 0.7;
// A found line holding this share of a read line at most this part of its height is a panel.
constexpr double kHeldShare = 0.9;
constexpr double kMinHeightRatio = 0.6;
constexpr int kUnreadMinContrast = 64;
constexpr double kUnreadMaxHeightSpread = 1.6;

// ASCII letters and digits; symbols outside ASCII (©, ¢, —) are what Tesseract makes of icons.
int alphanumericCount(const std::string& text) {
  int count = 0;
  for (const unsigned char c : text) count += std::isalnum(c) ? 1 : 0;
  return count;
}

bool looksLikeText(const std::string& text, float confidence) {
  const int letters = alphanumericCount(text);
  // Floor tiles and grout read now and then as two or three letters the engine is fairly sure of.
  const float needed = letters <= kShortReadingLetters ? kMinShortReadingConfidence : kMinLineConfidence;
  return confidence >= needed && letters >= 2;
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

struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  double area() const { return double(std::max(0, right - left)) * double(std::max(0, bottom - top)); }
  double sharedArea(const PixelBox& o) const {
    return double(std::max(0, std::min(right, o.right) - std::max(left, o.left))) *
           double(std::max(0, std::min(bottom, o.bottom) - std::max(top, o.top)));
  }
};

struct ReadLine {
  PixelBox box;
  std::string text;
  float confidence = 0;
};

PixelBox boxOf(const TextLineBox& line) { return {line.left, line.top, line.right, line.bottom}; }

// The lines of the whole-image pass that read as text, each boxed by the words it keeps.
std::vector<ReadLine> readLines(tesseract::TessBaseAPI& api) {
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
  std::vector<ReadLine> read;
  for (Line& line : lines) {
    auto& words = line.words;
    while (!words.empty() && looksLikeIcon(words.front())) words.erase(words.begin());
    while (!words.empty() && looksLikeIcon(words.back())) words.pop_back();
    if (words.empty()) continue;
    ReadLine out;
    out.box = {words.front().left, words.front().top, words.front().right, words.front().bottom};
    for (const Word& word : words) {
      out.text += (out.text.empty() ? "" : " ") + word.text;
      out.box.left = std::min(out.box.left, word.left);
      out.box.top = std::min(out.box.top, word.top);
      out.box.right = std::max(out.box.right, word.right);
      out.box.bottom = std::max(out.box.bottom, word.bottom);
    }
    out.confidence = line.confidence;
    if (looksLikeText(out.text, out.confidence)) read.push_back(std::move(out));
  }
  return read;
}

// A found line read again on its own, its pixels stretched to their own range (a dim line beside
// a bright one is lost to the whole image's threshold), as dark text on light ground.
std::optional<ReadLine> readAlone(tesseract::TessBaseAPI& api, const std::vector<std::uint8_t>& grey,
                                  int width, int height, const TextLineBox& line) {
  const int pad = std::max(4, (line.bottom - line.top) / 3);
  const int x0 = std::max(0, line.left - pad), y0 = std::max(0, line.top - pad);
  const int x1 = std::min(width, line.right + pad), y1 = std::min(height, line.bottom + pad);
  const int w = x1 - x0, h = y1 - y0;
  if (w < 2 || h < 2) return std::nullopt;
  std::vector<std::uint8_t> crop(std::size_t(w) * std::size_t(h));
  int lo = 255, hi = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t v = grey[std::size_t(y0 + y) * std::size_t(width) + std::size_t(x0 + x)];
      crop[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
      lo = std::min<int>(lo, v);
      hi = std::max<int>(hi, v);
    }
  }
  if (hi - lo < kMinStretchRange) return std::nullopt;
  for (auto& v : crop) {
    const int stretched = (int(v) - lo) * 255 / (hi - lo);
    v = static_cast<std::uint8_t>(line.brightText ? 255 - stretched : stretched);
  }
  api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  api.SetImage(crop.data(), w, h, 1, w);
  api.SetSourceResolution(144);
  std::optional<ReadLine> read;
  if (api.Recognize(nullptr) == 0) {
    std::unique_ptr<char[]> utf8(api.GetUTF8Text());
    ReadLine out{boxOf(line), trimmed(utf8.get()), float(api.MeanTextConf())};
    if (looksLikeText(out.text, out.confidence)) read = std::move(out);
  }
  api.Clear();
  api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  return read;
}

// Of one size and sharing a top line or a baseline (a piece with a descender reaches lower).
bool sameBand(const PixelBox& p, const PixelBox& q) {
  const int hp = p.bottom - p.top, hq = q.bottom - q.top;
  if (double(std::min(hp, hq)) < kSameSizeRatio * std::max(hp, hq)) return false;
  const double tolerance = kSameBandShare * std::min(hp, hq);
  return std::abs(p.top - q.top) <= tolerance || std::abs(p.bottom - q.bottom) <= tolerance;
}

bool shareMoreThanASliver(const PixelBox& p, const PixelBox& q) {
  const double shared = p.sharedArea(q);
  return shared > kCrossingShare * (p.area() + q.area() - shared);
}

// Overlapping boxes at the same height are pieces of one line (read in parts, or read twice):
// they become one box.
void joinPiecesOfOneLine(std::vector<PixelBox>& boxes) {
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < boxes.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < boxes.size() && !joined; ++j) {
        if (!sameBand(boxes[i], boxes[j]) || !shareMoreThanASliver(boxes[i], boxes[j])) continue;
        boxes[i] = {std::min(boxes[i].left, boxes[j].left), std::min(boxes[i].top, boxes[j].top),
                    std::max(boxes[i].right, boxes[j].right), std::max(boxes[i].bottom, boxes[j].bottom)};
        boxes.erase(boxes.begin() + std::ptrdiff_t(j));
        joined = true;
      }
    }
  }
}

// Two found lines cross when their boxes share more than a sliver and they are not one line cut
// in two: they lie at different heights or differ in size.
bool cross(const TextLineBox& a, const TextLineBox& b) {
  const PixelBox p = boxOf(a), q = boxOf(b);
  return shareMoreThanASliver(p, q) && !sameBand(p, q);
}

// Where text is. A read line is one region, unless it holds found lines that cross one another
// (text drawn over text reads as one garbled line, or now and then as one line): then those are
// the regions. A found line that no reading covers is a region when it is plainly text (many
// glyphs, well above their ground) though unread.
std::vector<PixelBox> regionsOf(const std::vector<ReadLine>& readings,
                                const std::vector<TextLineBox>& found) {
  std::vector<PixelBox> regions;
  std::vector<bool> used(found.size(), false);
  std::vector<std::vector<std::size_t>> insideOf(readings.size());
  for (std::size_t r = 0; r < readings.size(); ++r) {
    for (std::size_t i = 0; i < found.size(); ++i) {
      const PixelBox box = boxOf(found[i]);
      if (box.sharedArea(readings[r].box) >= kCoveredShare * box.area()) {
        insideOf[r].push_back(i);
        used[i] = true;
      }
    }
  }
  std::vector<PixelBox> lineBoxes;
  for (const TextLineBox& line : found) lineBoxes.push_back(boxOf(line));
  for (std::size_t r = 0; r < readings.size(); ++r) {
    const ReadLine& read = readings[r];
    const std::vector<std::size_t>& inside = insideOf[r];
    bool crossing = false;
    for (std::size_t a = 0; a < inside.size() && !crossing; ++a) {
      for (std::size_t b = a + 1; b < inside.size() && !crossing; ++b) {
        crossing = cross(found[inside[a]], found[inside[b]]);
      }
    }
    if (!crossing) {
      // As wide as the reading, as high as the lines found in it: a reading's box can take in an
      // icon or a stroke of the next line, the found lines hold only glyphs of this one.
      PixelBox box = read.box;
      std::vector<std::size_t> held = inside;
      if (held.empty()) {
        for (std::size_t i = 0; i < found.size(); ++i) {
          if (boxOf(found[i]).sharedArea(read.box) >= kTouchedShare * boxOf(found[i]).area())
            held.push_back(i);
        }
      }
      if (!held.empty()) box.top = lineBoxes[held[0]].top, box.bottom = lineBoxes[held[0]].bottom;
      for (const std::size_t i : held) {
        box.left = std::min(box.left, lineBoxes[i].left);
        box.right = std::max(box.right, lineBoxes[i].right);
        box.top = std::min(box.top, lineBoxes[i].top);
        box.bottom = std::max(box.bottom, lineBoxes[i].bottom);
      }
      regions.push_back(box);
      continue;
    }
    for (const std::size_t i : inside) regions.push_back(lineBoxes[i]);
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (used[i]) continue;
    // A frame or panel around lines of text can chain like a line of glyphs; text does not hold
    // whole lines of smaller text.
    const PixelBox box = boxOf(found[i]);
    const bool holdsText = std::any_of(readings.begin(), readings.end(), [&](const ReadLine& r) {
      return r.box.sharedArea(box) >= kHeldShare * r.box.area() &&
             r.box.bottom - r.box.top < kMinHeightRatio * (box.bottom - box.top);
    });
    const bool lineShaped = box.right - box.left >= kUnreadMinLength * (box.bottom - box.top);
    const bool plainText = !holdsText && lineShaped && found[i].glyphCount >= kUnreadMinGlyphs &&
                           found[i].strokeContrast >= kUnreadMinContrast &&
                           found[i].heightSpread <= kUnreadMaxHeightSpread;
    if (plainText) regions.push_back(lineBoxes[i]);
  }
  joinPiecesOfOneLine(regions);
  return regions;
}

class TesseractTextRecognizer final : public TextRecognizer {
 public:
  Result<TextRecognition> recognize(const RgbaPixels& image, const TextRecognitionOptions& options) override {
    using R = Result<TextRecognition>;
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
    // Lines are found at full resolution (cheap, and halving joins the letters of small text).
    std::vector<TextLineBox> found = detectTextLines(grey, width, height);
    if (options.level == RecognitionLevel::fast && std::min(width, height) >= kFastHalvingMinSide) {
      grey = halved(grey, width, height);
      width /= 2;
      height /= 2;
      for (TextLineBox& line : found) {
        line.left /= 2, line.top /= 2;
        line.right = std::min(width, (line.right + 1) / 2),
        line.bottom = std::min(height, (line.bottom + 1) / 2);
      }
    }
    api.SetImage(grey.data(), width, height, 1, width);
    // Rendered frames carry no resolution; 144 dpi keeps Tesseract from guessing a wrong one.
    api.SetSourceResolution(144);
    if (api.Recognize(nullptr) != 0) {
      api.Clear();
      return R::failure(
          visionError(VisionError::recognitionFailed, "Tesseract could not recognise the image"));
    }
    std::vector<ReadLine> read = readLines(api);
    api.Clear();

    // Dim found lines that no reading covers are read again on their own, larger ones first, so
    // that a piece of a line read whole is not read a second time.
    std::vector<std::size_t> bySize(found.size());
    for (std::size_t i = 0; i < bySize.size(); ++i) bySize[i] = i;
    std::stable_sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) {
      return boxOf(found[a]).area() > boxOf(found[b]).area();
    });
    for (const std::size_t i : bySize) {
      const PixelBox box = boxOf(found[i]);
      const bool covered = std::any_of(read.begin(), read.end(), [&](const ReadLine& r) {
        return box.sharedArea(r.box) >= kCoveredShare * box.area();
      });
      // Only a dim line is read again: a bright line the whole image's reading left out is text
      // across other text (which reads no better alone) or scene texture.
      const bool dim = found[i].strokeContrast < kUnreadMinContrast;
      if (covered || !dim || found[i].glyphCount < kReadAloneMinGlyphs) continue;
      if (auto alone = readAlone(api, grey, width, height, found[i])) read.push_back(std::move(*alone));
    }
    // A piece of a line that was also read whole is a second reading of the same text.
    std::vector<ReadLine> readings;
    for (std::size_t i = 0; i < read.size(); ++i) {
      const bool piece = std::any_of(read.begin(), read.end(), [&](const ReadLine& other) {
        return &other != &read[i] && other.box.area() > read[i].box.area() &&
               sameBand(other.box, read[i].box) &&
               read[i].box.sharedArea(other.box) >= kCoveredShare * read[i].box.area();
      });
      if (!piece) readings.push_back(std::move(read[i]));
    }
    read = std::move(readings);
    std::vector<PixelBox> regions = regionsOf(read, found);

    const double w = width;
    const double h = height;
    const auto normalised = [&](const PixelBox& b) {
      return NormalizedRect{b.left / w, 1.0 - b.bottom / h, (b.right - b.left) / w, (b.bottom - b.top) / h};
    };
    const auto readingOrder = [](const PixelBox& a, const PixelBox& b) {
      return a.top != b.top ? a.top < b.top : a.left < b.left;
    };
    std::sort(regions.begin(), regions.end(), readingOrder);
    std::stable_sort(read.begin(), read.end(),
                     [&](const ReadLine& a, const ReadLine& b) { return readingOrder(a.box, b.box); });
    TextRecognition recognition;
    for (const PixelBox& box : regions) {
      const NormalizedRect r = normalised(box);
      if (r.height >= options.minimumTextHeight) recognition.regions.push_back(r);
    }
    for (ReadLine& line : read) {
      RecognizedTextObservation observation;
      observation.boundingBox = normalised(line.box);
      if (observation.boundingBox.height < options.minimumTextHeight) continue;
      observation.candidates.push_back(std::move(line.text));
      observation.confidence = std::clamp(double(line.confidence) / 100.0, 0.0, 1.0);
      recognition.observations.push_back(std::move(observation));
    }
    return R::success(std::move(recognition));
  }
};

}  // namespace

std::shared_ptr<TextRecognizer> makeTesseractTextRecognizer() {
  return std::make_shared<TesseractTextRecognizer>();
}

}  // namespace platform::vision
