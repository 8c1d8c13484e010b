#include "platform/vision/TextRegionDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::vision {
namespace {

// Strokes up to this many pixels wide survive the top-hat; larger areas count as background.
constexpr int kTopHatSide = 31;
// A stroke stands out from its surroundings by at least the first of these grey levels. Strokes
// are cut at each level in turn: a dim line is whole at the lowest, while bright letters that
// the lowest joins to a textured ground come apart at a higher one.
constexpr int kStrokeLevels[] = {14, 40, 90};
constexpr int kMinStrokeContrast = kStrokeLevels[0];
constexpr int kMinGlyphHeight = 8;
constexpr double kMaxGlyphHeightShare = 0.3;  // of the picture's height
// Glyph strokes are thin for the glyph's height; tiles, blobs and dots are not.
constexpr double kMaxStrokeToHeight = 0.42;
constexpr double kMinWidthToHeight = 0.08;
constexpr double kMaxWidthToHeight = 15;  // a word whose letters touch is one component
// Chaining: glyph heights within this ratio (lower case beside capitals is about 0.73; two
// letters of lines drawn across each other joined into one are taller), baselines or top lines
// within this share of the line's height, and gaps up to this many line heights (a word space is
// about 0.4).
constexpr double kMinHeightRatio = 0.7;
constexpr double kAlignShare = 0.2;
constexpr double kMaxGapShare = 1.2;
constexpr double kMaxLineInk = 0.6;
// Letters of two lines joined into one glyph: taller than either line by this ratio at least, and
// at most as tall as the two together (up to a subtitle's three times across a title).
constexpr double kJoinedHeightRatio = 1.25;
constexpr double kMaxJoinedHeightRatio = 3.0;
// Lines of both polarities in one place: this share of the smaller one's box.
constexpr double kSamePlaceShare = 0.5;

struct Glyph {
  int left, top, right, bottom;
  int area;
  double contrast;
  int height() const { return bottom - top; }
};

struct Line {
  std::vector<Glyph> glyphs;
  std::vector<int> tops, bottoms;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool bright = false;

  int bandTop() const { return median(tops); }
  int bandBottom() const { return median(bottoms); }
  int bandHeight() const { return std::max(1, bandBottom() - bandTop()); }
  void add(const Glyph& g) {
    if (glyphs.empty()) {
      left = g.left, top = g.top, right = g.right, bottom = g.bottom;
    } else {
      left = std::min(left, g.left), top = std::min(top, g.top);
      right = std::max(right, g.right), bottom = std::max(bottom, g.bottom);
    }
    glyphs.push_back(g);
    tops.push_back(g.top);
    bottoms.push_back(g.bottom);
  }
  double inkArea() const {
    double sum = 0;
    for (const Glyph& g : glyphs) sum += g.area;
    return sum;
  }
  double ink() const { return inkArea() / std::max(1.0, double(right - left) * double(bottom - top)); }
  static int median(std::vector<int> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
};

void addGlyphsAtLevel(const cv::Mat& strokes, int level, int pictureHeight, std::vector<Glyph>& glyphs) {
  cv::Mat mask;
  cv::threshold(strokes, mask, level - 1, 255, cv::THRESH_BINARY);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
  cv::Mat distance;
  cv::distanceTransform(mask, distance, cv::DIST_L2, 3);
  std::vector<float> widest(std::size_t(count), 0.0f);
  std::vector<double> contrastSum(std::size_t(count), 0.0);
  for (int y = 0; y < labels.rows; ++y) {
    const int* label = labels.ptr<int>(y);
    const float* d = distance.ptr<float>(y);
    const std::uint8_t* s = strokes.ptr<std::uint8_t>(y);
    for (int x = 0; x < labels.cols; ++x) {
      if (label[x] == 0) continue;
      widest[std::size_t(label[x])] = std::max(widest[std::size_t(label[x])], d[x]);
      contrastSum[std::size_t(label[x])] += s[x];
    }
  }
  const std::size_t found = glyphs.size();
  const double maxHeight = kMaxGlyphHeightShare * pictureHeight;
  for (int i = 1; i < count; ++i) {
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
    const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const int area = stats.at<int>(i, cv::CC_STAT_AREA);
    if (h < kMinGlyphHeight || h > maxHeight) continue;
    if (w < kMinWidthToHeight * h || w > kMaxWidthToHeight * h) continue;
    if (2.0 * widest[std::size_t(i)] > kMaxStrokeToHeight * h) continue;
    const int left = stats.at<int>(i, cv::CC_STAT_LEFT);
    const int top = stats.at<int>(i, cv::CC_STAT_TOP);
    // A glyph already found at a lower level holds this one.
    const bool known =
        std::any_of(glyphs.begin(), glyphs.begin() + std::ptrdiff_t(found), [&](const Glyph& g) {
          return g.left <= left && g.top <= top && g.right >= left + w && g.bottom >= top + h;
        });
    if (!known) {
      glyphs.push_back({left, top, left + w, top + h, area, contrastSum[std::size_t(i)] / std::max(1, area)});
    }
  }
}

std::vector<Glyph> glyphsOf(const cv::Mat& strokes, int pictureHeight) {
  std::vector<Glyph> glyphs;
  for (const int level : kStrokeLevels) addGlyphsAtLevel(strokes, level, pictureHeight, glyphs);
  return glyphs;
}

bool fits(const Line& line, const Glyph& g) {
  const int band = line.bandHeight();
  const int h = g.height();
  if (double(std::min(h, band)) / double(std::max(h, band)) < kMinHeightRatio) return false;
  const double limit = kMaxGapShare * std::max(h, line.bottom - line.top);
  const int gap = g.left - line.right;
  if (gap > limit || gap < -band) return false;
  const double tolerance = kAlignShare * band;
  return std::abs(g.bottom - line.bandBottom()) <= tolerance || std::abs(g.top - line.bandTop()) <= tolerance;
}

// Text stands out from what lies around it: the mean of the line's strokes and that of a ring
// around its box lie on opposite sides. The gaps between bright letters look like dark strokes,
// but they are as dark as the ground around the word.
// The share of the smaller line's box that the other's box covers.
double sharedShare(const Line& a, const Line& b) {
  const double ix = std::max(0, std::min(a.right, b.right) - std::max(a.left, b.left));
  const double iy = std::max(0, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
  const double smaller =
      std::min(double(a.right - a.left) * (a.bottom - a.top), double(b.right - b.left) * (b.bottom - b.top));
  return smaller > 0 ? ix * iy / smaller : 0;
}

bool standsOutFromItsSurroundings(const Line& line, const cv::Mat& picture, const cv::Mat& strokes) {
  const int pad = std::max(3, int(0.3 * line.bandHeight()));
  const cv::Rect inner(line.left, line.top, line.right - line.left, line.bottom - line.top);
  const cv::Rect outer =
      cv::Rect(line.left - pad, line.top - pad, inner.width + 2 * pad, inner.height + 2 * pad) &
      cv::Rect(0, 0, picture.cols, picture.rows);
  double inkSum = 0, ringSum = 0;
  int inkCount = 0, ringCount = 0;
  for (int y = outer.y; y < outer.y + outer.height; ++y) {
    const std::uint8_t* p = picture.ptr<std::uint8_t>(y);
    const std::uint8_t* s = strokes.ptr<std::uint8_t>(y);
    for (int x = outer.x; x < outer.x + outer.width; ++x) {
      if (inner.contains({x, y})) {
        if (s[x] >= kMinStrokeContrast) inkSum += p[x], ++inkCount;
      } else {
        ringSum += p[x], ++ringCount;
      }
    }
  }
  if (inkCount == 0 || ringCount == 0) return false;
  const double lift = inkSum / inkCount - ringSum / ringCount;
  return (line.bright ? lift : -lift) >= kMinStrokeContrast / 2.0;
}

// Where strokes of a line drawn across another touch, letters of both join into glyphs taller
// than either line, which chain with neither. A line runs on through such glyphs beside its ends
// that span its height, so that the two lines' boxes cross where their letters do.
void runThroughJoinedLetters(Line& line, const std::vector<Glyph>& glyphs) {
  const int band = line.bottom - line.top;
  const double tolerance = kAlignShare * band;
  for (bool grew = true; grew;) {
    grew = false;
    for (const Glyph& g : glyphs) {
      if (g.left >= line.left && g.right <= line.right) continue;
      const bool spans = g.top <= line.top + tolerance && g.bottom >= line.bottom - tolerance;
      const bool joined =
          g.height() >= kJoinedHeightRatio * band && g.height() <= kMaxJoinedHeightRatio * band;
      const int gap = std::max(g.left - line.right, line.left - g.right);
      if (!spans || !joined || gap > kMaxGapShare * band) continue;
      line.left = std::min(line.left, g.left);
      line.right = std::max(line.right, g.right);
      grew = true;
    }
  }
}

std::vector<Line> linesOf(const cv::Mat& picture, const cv::Mat& strokes, bool bright) {
  std::vector<Glyph> glyphs = glyphsOf(strokes, picture.rows);
  std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.left < b.left; });
  std::vector<Line> lines;
  for (const Glyph& g : glyphs) {
    Line* best = nullptr;
    int bestMisfit = 0;
    for (Line& line : lines) {
      if (!fits(line, g)) continue;
      const int misfit = std::abs(g.bottom - line.bandBottom()) + std::abs(g.top - line.bandTop());
      if (best == nullptr || misfit < bestMisfit) best = &line, bestMisfit = misfit;
    }
    if (best == nullptr) {
      lines.emplace_back();
      lines.back().bright = bright;
      best = &lines.back();
    }
    best->add(g);
  }
  std::vector<Line> kept;
  for (Line& line : lines) {
    const int n = int(line.glyphs.size());
    const bool enough = n >= 3 || (n == 2 && line.right - line.left >= 2.5 * line.bandHeight());
    if (enough && line.ink() <= kMaxLineInk && standsOutFromItsSurroundings(line, picture, strokes))
      kept.push_back(std::move(line));
  }
  for (Line& line : kept) runThroughJoinedLetters(line, glyphs);
  return kept;
}

}  // namespace

std::vector<TextLineBox> detectTextLines(std::span<const std::uint8_t> grey, int width, int height) {
  if (width < 1 || height < 1 || grey.size() < std::size_t(width) * std::size_t(height)) return {};
  const cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey.data()));
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, {kTopHatSide, kTopHatSide});
  cv::Mat brightStrokes, darkStrokes;
  cv::morphologyEx(picture, brightStrokes, cv::MORPH_TOPHAT, element);
  cv::morphologyEx(picture, darkStrokes, cv::MORPH_BLACKHAT, element);
  std::vector<Line> lines = linesOf(picture, brightStrokes, true);
  for (Line& line : linesOf(picture, darkStrokes, false)) lines.push_back(std::move(line));
  // The gaps between the letters of a line chain like strokes of the other polarity, thinner than
  // the letters: where lines of both polarities lie in one place, the one with more ink is the
  // text.
  std::vector<bool> gaps(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const Line& a = lines[i];
      const Line& b = lines[j];
      if (a.bright == b.bright || sharedShare(a, b) < kSamePlaceShare) continue;
      const int ha = a.bottom - a.top, hb = b.bottom - b.top;
      if (double(std::min(ha, hb)) < kMinHeightRatio * std::max(ha, hb)) continue;  // a panel, not gaps
      const bool less = a.inkArea() < b.inkArea() || (a.inkArea() == b.inkArea() && i > j);
      if (less) gaps[i] = true;
    }
  }
  std::vector<Line> text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!gaps[i]) text.push_back(std::move(lines[i]));
  }
  lines = std::move(text);
  std::vector<TextLineBox> boxes;
  const auto keep = [&boxes](const Line& line) {
    double contrast = 0;
    for (const Glyph& g : line.glyphs) contrast += g.contrast;
    int lowest = line.glyphs.front().height(), tallest = lowest;
    for (const Glyph& g : line.glyphs)
      lowest = std::min(lowest, g.height()), tallest = std::max(tallest, g.height());
    boxes.push_back({line.left, line.top, line.right, line.bottom, line.bright, int(line.glyphs.size()),
                     int(std::lround(contrast / double(line.glyphs.size()))),
                     double(tallest) / std::max(1, lowest)});
  };
  for (const Line& line : lines) keep(line);
  std::sort(boxes.begin(), boxes.end(), [](const TextLineBox& a, const TextLineBox& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  return boxes;
}

}  // namespace platform::vision
