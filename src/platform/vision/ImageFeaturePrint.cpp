#include "platform/vision/ImageFeaturePrint.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::vision {
namespace {

// The fine grid the image is averaged into; gradients are taken on it, colours on half of it.
constexpr int kFineW = 128;
constexpr int kFineH = 72;
constexpr int kColourW = 64;
constexpr int kColourH = 36;
// Orientation histograms of 8 unsigned directions over cells of 8 x 8 fine samples.
constexpr int kCell = 8;
constexpr int kBins = 8;
// Weights of the channel groups in the print.
constexpr double kLumaWeight = 1.0;
constexpr double kChromaWeight = 0.4;
constexpr double kGradientWeight = 1.0;

Error badImage(std::string message) {
  return makeError(std::string(kVisionDomain), static_cast<int>(VisionError::badImage), std::move(message));
}

// Box-filtered resampling of one channel plane into gw x gh cells.
struct Plane {
  int w = 0, h = 0;
  std::vector<double> v;
  double& at(int x, int y) { return v[std::size_t(y) * w + x]; }
  double at(int x, int y) const { return v[std::size_t(y) * w + x]; }
};

// Centres the values, scales them to unit variance and appends them with `weight`; a channel
// without variation contributes zeros.
void appendStandardised(std::vector<double>& out, const std::vector<double>& values, double weight) {
  double mean = 0;
  for (double v : values) mean += v;
  mean /= double(values.size());
  double var = 0;
  for (double v : values) var += (v - mean) * (v - mean);
  var /= double(values.size());
  const double sd = std::sqrt(var);
  // Below this a channel is flat up to 8-bit rounding.
  const double scale = sd > 1e-4 ? weight / (sd * std::sqrt(double(values.size()))) : 0.0;
  for (double v : values) out.push_back((v - mean) * scale);
}

}  // namespace

Result<ImageFeaturePrint> generateImageFeaturePrint(const RgbaPixels& image) {
  using R = Result<ImageFeaturePrint>;
  if (image.width < 1 || image.height < 1) return R::failure(badImage("empty image"));
  const std::uint64_t needed = std::uint64_t(image.width) * std::uint64_t(image.height) * 4;
  if (image.rgba.size() < needed) return R::failure(badImage("the pixels do not cover the image size"));

  // Area averages of luma and the two opponent channels on the fine grid: each pixel adds to the
  // cell its centre falls in.
  Plane luma{kFineW, kFineH, std::vector<double>(kFineW * kFineH, 0.0)};
  Plane rg = luma, yb = luma;
  std::vector<double> count(kFineW * kFineH, 0.0);
  std::array<double, 3> colourSum = {0, 0, 0};
  for (int y = 0; y < image.height; ++y) {
    const int cy = std::min(kFineH - 1, int((std::int64_t(y) * kFineH) / image.height));
    const std::uint8_t* row = image.rgba.data() + std::size_t(y) * std::size_t(image.width) * 4;
    for (int x = 0; x < image.width; ++x) {
      const int cx = std::min(kFineW - 1, int((std::int64_t(x) * kFineW) / image.width));
      const double r = row[x * 4 + 0] / 255.0, g = row[x * 4 + 1] / 255.0, b = row[x * 4 + 2] / 255.0;
      const std::size_t i = std::size_t(cy) * kFineW + cx;
      luma.v[i] += 0.2126 * r + 0.7152 * g + 0.0722 * b;
      rg.v[i] += r - g;
      yb.v[i] += b - 0.5 * (r + g);
      count[i] += 1.0;
      colourSum[0] += r;
      colourSum[1] += g;
      colourSum[2] += b;
    }
  }
  // An image smaller than the grid leaves cells empty; they take their nearest filled row/column.
  for (int cy = 0; cy < kFineH; ++cy) {
    for (int cx = 0; cx < kFineW; ++cx) {
      const std::size_t i = std::size_t(cy) * kFineW + cx;
      if (count[i] > 0) {
        luma.v[i] /= count[i];
        rg.v[i] /= count[i];
        yb.v[i] /= count[i];
        continue;
      }
      const int sx = std::min(image.width - 1, int((std::int64_t(cx) * image.width) / kFineW));
      const int sy = std::min(image.height - 1, int((std::int64_t(cy) * image.height) / kFineH));
      const std::uint8_t* p = image.rgba.data() + (std::size_t(sy) * std::size_t(image.width) + sx) * 4;
      const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
      luma.v[i] = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      rg.v[i] = r - g;
      yb.v[i] = b - 0.5 * (r + g);
    }
  }

  // Colours on the half-resolution grid.
  std::vector<double> lumaCells, rgCells, ybCells;
  for (int y = 0; y < kColourH; ++y) {
    for (int x = 0; x < kColourW; ++x) {
      double l = 0, a = 0, c = 0;
      for (int k = 0; k < 4; ++k) {
        const int fx = x * 2 + (k & 1), fy = y * 2 + (k >> 1);
        l += luma.at(fx, fy);
        a += rg.at(fx, fy);
        c += yb.at(fx, fy);
      }
      lumaCells.push_back(l / 4);
      rgCells.push_back(a / 4);
      ybCells.push_back(c / 4);
    }
  }

  // Gradient orientation histograms: central differences on the fine luma grid, each sample's
  // magnitude voted into its direction bin (0..pi) of its cell.
  const int cellsX = kFineW / kCell, cellsY = kFineH / kCell;
  std::vector<double> orientation(std::size_t(cellsX) * cellsY * kBins, 0.0);
  for (int y = 1; y < kFineH - 1; ++y) {
    for (int x = 1; x < kFineW - 1; ++x) {
      const double gx = luma.at(x + 1, y) - luma.at(x - 1, y);
      const double gy = luma.at(x, y + 1) - luma.at(x, y - 1);
      const double magnitude = std::sqrt(gx * gx + gy * gy);
      if (magnitude <= 0) continue;
      double angle = std::atan2(gy, gx);
      if (angle < 0) angle += M_PI;
      const int bin = std::min(kBins - 1, int(angle / M_PI * kBins));
      const std::size_t cell = std::size_t(y / kCell) * cellsX + std::size_t(x / kCell);
      orientation[cell * kBins + bin] += magnitude;
    }
  }

  // The luma block keeps only detail (each cell less the mean of its 5 x 5 neighbourhood): the
  // broad layout of a frame (bright table, dark rim) is shared by most views of the game and would
  // make unrelated views look alike.
  std::vector<double> lumaDetail(lumaCells.size());
  for (int y = 0; y < kColourH; ++y) {
    for (int x = 0; x < kColourW; ++x) {
      double sum = 0;
      int n = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kColourW || ny >= kColourH) continue;
          sum += lumaCells[std::size_t(ny) * kColourW + nx];
          ++n;
        }
      }
      lumaDetail[std::size_t(y) * kColourW + x] = lumaCells[std::size_t(y) * kColourW + x] - sum / n;
    }
  }
  // Each cell keeps the shape of its orientation histogram, not its edge density, for the same
  // reason.
  for (std::size_t cell = 0; cell < orientation.size() / kBins; ++cell) {
    double mean = 0;
    for (int k = 0; k < kBins; ++k) mean += orientation[cell * kBins + k];
    mean /= kBins;
    for (int k = 0; k < kBins; ++k) orientation[cell * kBins + k] -= mean;
  }
  std::vector<double> print;
  appendStandardised(print, lumaDetail, kLumaWeight);
  appendStandardised(print, rgCells, kChromaWeight);
  appendStandardised(print, ybCells, kChromaWeight);
  appendStandardised(print, orientation, kGradientWeight);
  double norm = 0;
  for (double v : print) norm += v * v;
  norm = std::sqrt(norm);
  ImageFeaturePrint out;
  const double pixelCount = double(image.width) * double(image.height);
  for (std::size_t c = 0; c < 3; ++c) out.meanColour[c] = float(colourSum[c] / pixelCount);
  out.values.reserve(print.size());
  for (double v : print) out.values.push_back(norm > 0 ? float(v / norm) : 0.0f);
  return R::success(std::move(out));
}

Result<float> featurePrintDistance(const ImageFeaturePrint& a, const ImageFeaturePrint& b) {
  using R = Result<float>;
  if (a.values.size() != b.values.size() || a.values.empty()) {
    return R::failure(makeError(std::string(kVisionDomain), static_cast<int>(VisionError::recognitionFailed),
                                "feature prints of different kinds cannot be compared"));
  }
  double squared = 0, normA = 0, normB = 0;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    const double d = double(a.values[i]) - double(b.values[i]);
    squared += d * d;
    normA += double(a.values[i]) * double(a.values[i]);
    normB += double(b.values[i]) * double(b.values[i]);
  }
  if (!std::isfinite(squared) || !std::isfinite(normA) || !std::isfinite(normB)) {
    return R::failure(makeError(std::string(kVisionDomain), static_cast<int>(VisionError::recognitionFailed),
                                "a feature print holds a value that is not finite"));
  }
  // A picture without any variation has no structure to compare: two such pictures are the same
  // when their colours are, and such a picture shares nothing with a structured one.
  const bool flatA = normA < 0.5, flatB = normB < 0.5;
  if (flatA || flatB) {
    double colourDifference = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      colourDifference =
          std::max(colourDifference, std::abs(double(a.meanColour[c]) - double(b.meanColour[c])));
    }
    return R::success(flatA && flatB && colourDifference < 0.5 / 255 ? 0.0f : float(std::sqrt(2.0)));
  }
  // The correlation from the difference, so that identical prints are exactly 0 apart:
  // 1 - c |c| = (1 - c)(1 + c) for c >= 0, with 1 - c = |a - b|^2 / 2.
  const double c = std::clamp(1.0 - squared / 2.0, -1.0, 1.0);
  const double spread = c >= 0 ? (squared / 2.0) * (1.0 + c) : 1.0 + c * c;
  return R::success(float(std::sqrt(2.0 * spread)));
}

}  // namespace platform::vision
