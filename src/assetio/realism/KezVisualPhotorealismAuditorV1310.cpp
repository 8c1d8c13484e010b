/*
 * Samples a picture on a regular grid and condenses the samples into the brightness, saturation
 * and texture figures of one frame report. auditFrame makes a single pass over the grid, keeping
 * running sums and counts as well as every luma value, because the percentile and gradient steps
 * need the whole grid. The measured report then goes to violationsFor, and an empty list from it
 * is what makes a frame pass. auditPNG puts file reading in front of the same path. No state
 * outlives a call.
 */
#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/foundation/NumberFormat.h"

namespace KezVisualPhotorealismAuditorV1310 {
namespace {

// The grid keeps about this many samples along the image's shorter side.
constexpr int kSamplesAlongShorterSide = 240;

// The defaults are also the smallest grid, two by two, so a sample count is never zero.
struct SampleGrid {
  int stride = 1;
  int rows = 2;
  int columns = 2;
};

// Integer division sets the stride: 1920 x 1080 gives 1080 / 240 = 4, hence 270 rows and 480
// columns. Rounding down means a shorter side of 240 pixels or more gets between 240 and 479
// samples.
SampleGrid sampleGridFor(int width, int height) {
  SampleGrid grid;
  const int shorter = std::min(width, height);
  grid.stride = shorter < kSamplesAlongShorterSide ? 1 : shorter / kSamplesAlongShorterSide;
  // The minimum of 2 holds even for a picture one pixel high or empty, which keeps the later
  // divisions by the sample count valid.
  grid.rows = std::max(2, height / grid.stride);
  grid.columns = std::max(2, width / grid.stride);
  return grid;
}

// Mean of the 3 x 3 Sobel gradient magnitude over the interior cells, scaled by 0.25; 0 when the
// grid has no interior.
double microTextureScore(const std::vector<double>& g, int rows, int columns) {
  double total = 0;
  for (int k = 1; k + 1 < rows; ++k) {
    // The three pointers walk adjacent rows of the row-major grid. Neighbours are samples, not
    // pixels, so at stride 4 the gradient spans pixels four apart.
    const double* above = g.data() + static_cast<std::size_t>(k - 1) * columns;
    const double* here = above + columns;
    const double* below = here + columns;
    for (int m = 1; m + 1 < columns; ++m) {
      const double gx =
          (above[m + 1] + 2 * here[m + 1] + below[m + 1]) - (above[m - 1] + 2 * here[m - 1] + below[m - 1]);
      const double gy =
          (below[m - 1] + 2 * below[m] + below[m + 1]) - (above[m - 1] + 2 * above[m] + above[m + 1]);
      // A sharp vertical step from 0 to 1 gives gx = 4 and gy = 0, which the factor 0.25 turns
      // into 1.
      total += std::sqrt(gx * gx + gy * gy) * 0.25;
    }
  }
  // With only two rows or columns the product is 0; dividing the zero total by 1 instead avoids a
  // NaN.
  const std::int64_t interior = std::int64_t{rows - 2} * (columns - 2);
  return total / static_cast<double>(interior < 1 ? 1 : interior);
}

// Takes a fraction, not a percentage: 0.0634 becomes "6.3PCT".
std::string percentText(double fraction) { return platform::formatFixed(fraction * 100, 1) + "PCT"; }

}  // namespace

KezPhotorealismFrameReportV1310 auditFrame(const RasterImage& cgImage, std::string_view imageName) {
  const int width = cgImage.width();
  const int height = cgImage.height();
  const SampleGrid grid = sampleGridFor(width, height);
  const std::size_t count = static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.columns);

  std::vector<double> lumaGrid(count);
  double lumaSum = 0;
  double saturationSum = 0;
  std::int64_t blown = 0;
  std::int64_t crushed = 0;
  std::int64_t magenta = 0;
  std::size_t index = 0;
  for (int k = 0; k < grid.rows; ++k) {
    // The clamp matters when the grid was forced up to two rows: a picture one pixel high has its
    // only row sampled twice.
    const int y = std::min(grid.stride * k, height - 1);
    for (int m = 0; m < grid.columns; ++m, ++index) {
      double r = 0;
      double g = 0;
      double b = 0;
      // An empty image has nothing to draw, so its samples stay black.
      if (!cgImage.empty()) {
        const int x = std::min(grid.stride * m, width - 1);
        const std::array<std::uint8_t, 4> rgba = cgImage.premultipliedRgbaAt(x, y);
        r = rgba[0] / 255.0;
        g = rgba[1] / 255.0;
        b = rgba[2] / 255.0;
      }
      // Rec. 709 weights, applied to the stored channel values without linearising them. They add
      // up to 1, so luma stays within 0 to 1.
      const double luma = r * 0.2126 + g * 0.7152 + b * 0.0722;
      lumaGrid[index] = luma;
      lumaSum += luma;
      const double maxChannel = std::max(r, std::max(g, b));
      const double minChannel = std::min(r, std::min(g, b));
      // Saturation as in HSV. One 8-bit step is about 0.0039, so the 0.001 limit excludes just
      // pure black, where the division would be by zero.
      saturationSum += maxChannel > 0.001 ? (maxChannel - minChannel) / maxChannel : 0.0;
      // In 8-bit terms, blown means every channel is at least 250, crushed covers greys up to 3,
      // and magenta needs red and blue of at least 217 with green of at most 38.
      if (r >= 0.98 && g >= 0.98 && b >= 0.98) ++blown;
      if (luma <= 0.015) ++crushed;
      if (r >= 0.85 && g <= 0.15 && b >= 0.85) ++magenta;
    }
  }

  // Two selections give exactly the values a full ascending sort would hold at these positions.
  std::vector<double> ordered = lumaGrid;
  // Positions are truncated, not interpolated: 129600 samples give last = 129599, low = 6479 and
  // high = 123119.
  const double last = static_cast<double>(count - 1);
  const std::size_t low = static_cast<std::size_t>(std::max(0.0, std::trunc(last * 0.05)));
  const std::size_t high = std::min(count - 1, static_cast<std::size_t>(std::trunc(last * 0.95)));
  // This works on a copy because microTextureScore still needs lumaGrid in grid order. After the
  // first selection nothing behind low is smaller than ordered[low], so the second can start at
  // low + 1 without disturbing it.
  std::nth_element(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(low), ordered.end());
  if (high > low) {
    std::nth_element(ordered.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                     ordered.begin() + static_cast<std::ptrdiff_t>(high), ordered.end());
  }
  const double p05 = ordered[low];
  const double p95 = ordered[high];

  const double n = static_cast<double>(count);
  KezPhotorealismFrameReportV1310 report;
  report.imageName = std::string(imageName);
  report.width = width;
  report.height = height;
  report.meanLuminance = lumaSum / n;
  report.dynamicRangeP95MinusP05 = p95 - p05;
  report.blownOutWhiteFraction = static_cast<double>(blown) / n;
  report.crushedBlackFraction = static_cast<double>(crushed) / n;
  report.missingTextureMagentaFraction = static_cast<double>(magenta) / n;
  report.microTextureGradientScore = microTextureScore(lumaGrid, grid.rows, grid.columns);
  report.meanColorSaturation = saturationSum / n;
  // Must follow all the measurements, since violationsFor reads them from the report. Mean
  // saturation is recorded but not judged.
  report.violations = violationsFor(report);
  report.passed = report.violations.empty();
  return report;
}

// A failed read returns before any measuring, so it cannot be mistaken for the report of a black
// frame.
std::optional<KezPhotorealismFrameReportV1310> auditPNG(const std::filesystem::path& url) {
  auto image = readPngImage(url);
  if (!image) return std::nullopt;
  return auditFrame(image.value(), url.filename().string());
}

// The limits are strict, so a value exactly on one passes, and the checks are independent. An
// all-black frame collects three texts: crushed blacks at 100.0PCT, range 0.00 and gradient
// 0.0000. Texts carry rounded numbers, so a failing range of 0.2399 is shown as 0.24.
std::vector<std::string> violationsFor(const KezPhotorealismFrameReportV1310& measured) {
  std::vector<std::string> violations;
  if (measured.blownOutWhiteFraction > 0.05) {
    violations.push_back("HIGHLIGHT_BLOWOUT_" + percentText(measured.blownOutWhiteFraction));
  }
  if (measured.meanLuminance > 0.72) {
    violations.push_back("OVEREXPOSED_WASHED_OUT_FRAME_LUMA_" +
                         platform::formatFixed(measured.meanLuminance, 2));
  }
  if (measured.crushedBlackFraction > 0.8) {
    violations.push_back("CRUSHED_BLACK_OR_BLANK_FRAME_" + percentText(measured.crushedBlackFraction));
  }
  if (measured.dynamicRangeP95MinusP05 < 0.24) {
    violations.push_back("FLAT_DYNAMIC_RANGE_" + platform::formatFixed(measured.dynamicRangeP95MinusP05, 2));
  }
  if (measured.missingTextureMagentaFraction > 0.02) {
    violations.push_back("MISSING_TEXTURE_MAGENTA_SHADER_FAULT_" +
                         percentText(measured.missingTextureMagentaFraction));
  }
  if (measured.microTextureGradientScore < 0.022) {
    violations.push_back("FLAT_UNTEXTURED_POLYGONS_GRADIENT_" +
                         platform::formatFixed(measured.microTextureGradientScore, 4));
  }
  return violations;
}

}  // namespace KezVisualPhotorealismAuditorV1310
