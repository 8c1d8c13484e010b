// The temporal sequence audit of KezVisualPhotorealismAuditorV1310.

#include <algorithm>
#include <cmath>
#include <vector>

#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/vision/ImageFeaturePrint.h"

namespace KezVisualPhotorealismAuditorV1310 {
namespace {

constexpr float kFrozenThreshold = 0.005f;
constexpr float kDiscontinuityThreshold = 1.35f;
constexpr float kUnmeasuredDistance = -1.0f;
// The blob search runs on a 96 by 54 grid, of which the top 27 rows are exactly the upper half.
constexpr int kBlobGridW = 96;
constexpr int kBlobGridH = 54;
constexpr int kUpperRows = 27;
// Compared with the summed difference of R, G and B, which can reach 765. A shift of 30 in each
// channel sums to 90 and counts as a change; 29 in each sums to 87 and does not.
constexpr int kChangedCellDifference = 88;
// About 4.4 percent of the 96 * 27 = 2592 cells searched: a solid 12 by 10 patch (120 cells) is
// large, a 10 by 11 one (110 cells) is not.
constexpr std::int64_t kLargeBlobCells = 114;
constexpr std::int64_t kSuspiciousBlobCount = 3;

// The feature-print distance of two frames, or why it could not be measured.
platform::Result<float> computeFeaturePrintDistance(const RasterImage& a, const RasterImage& b) {
  using R = platform::Result<float>;
  const auto printOf = [](const RasterImage& image) {
    const std::vector<std::uint8_t> rgba = image.premultipliedRgbaBytes();
    return platform::vision::generateImageFeaturePrint({image.width(), image.height(), rgba});
  };
  auto pa = GLOAM_TRY(printOf(a));
  auto pb = GLOAM_TRY(printOf(b));
  auto distance = platform::vision::featurePrintDistance(pa, pb);
  // A NaN would fail both the "below frozen" and the "above discontinuity" comparison and so pass
  // as a normal distance; turning it into an error makes the audit report it.
  if (distance && !std::isfinite(distance.value())) {
    return R::failure(platform::makeError("vision", 3, "the feature-print distance is not finite"));
  }
  return distance;
}

// The image scaled to 96 x 54 as R, G, B, A with premultiplied alpha, row 0 at the top, each cell
// taking the pixel under its centre (low-quality interpolation); black when the image is empty.
std::vector<std::uint8_t> thumbnail(const RasterImage& image) {
  std::vector<std::uint8_t> cells(std::size_t(kBlobGridW) * kBlobGridH * 4, 0);
  if (image.empty()) return cells;
  for (int y = 0; y < kBlobGridH; ++y) {
    // (2y + 1) / 108 is the centre of grid row y as a fraction of the height. For 1080 rows, y = 0
    // reads row 10 and y = 53 reads row 1070. The product is formed in 64 bits so that a tall
    // image cannot overflow it.
    const int sy =
        std::min(image.height() - 1, int((std::int64_t(2 * y + 1) * image.height()) / (2 * kBlobGridH)));
    for (int x = 0; x < kBlobGridW; ++x) {
      const int sx =
          std::min(image.width() - 1, int((std::int64_t(2 * x + 1) * image.width()) / (2 * kBlobGridW)));
      const auto rgba = image.premultipliedRgbaAt(sx, sy);
      std::copy(rgba.begin(), rgba.end(), cells.begin() + (std::ptrdiff_t(y) * kBlobGridW + x) * 4);
    }
  }
  return cells;
}

// Marks the upper-half cells whose colour changed between the two thumbnails, then flood-fills the
// marked cells and counts the connected groups that are large enough. Cells join through their
// sides only, so patches touching at a corner stay separate blobs.
std::int64_t countLargeImpactDeltaBlobs(const RasterImage& pre, const RasterImage& impact) {
  const std::vector<std::uint8_t> a = thumbnail(pre);
  const std::vector<std::uint8_t> b = thumbnail(impact);
  std::vector<char> changed(std::size_t(kUpperRows) * kBlobGridW, 0);
  for (int i = 0; i < kUpperRows * kBlobGridW; ++i) {
    int sum = 0;
    // Only R, G and B are compared; a change of alpha shows up just through its effect on the
    // premultiplied colours.
    for (int c = 0; c < 3; ++c)
      sum += std::abs(int(b[std::size_t(i) * 4 + c]) - int(a[std::size_t(i) * 4 + c]));
    changed[std::size_t(i)] = sum > kChangedCellDifference;
  }
  std::vector<char> visited(changed.size(), 0);
  std::vector<int> stack;
  std::int64_t blobs = 0;
  for (int seed = 0; seed < kUpperRows * kBlobGridW; ++seed) {
    if (!changed[std::size_t(seed)] || visited[std::size_t(seed)]) continue;
    std::int64_t size = 0;
    // Cells are marked when pushed, not when popped. Otherwise a cell reached from two neighbours
    // would be pushed twice and inflate the size.
    visited[std::size_t(seed)] = 1;
    stack.assign(1, seed);
    while (!stack.empty()) {
      const int cell = stack.back();
      stack.pop_back();
      ++size;
      const int x = cell % kBlobGridW, y = cell / kBlobGridW;
      const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : neighbours) {
        // The column check has to come before the index is formed: x = 96 in row 0 would otherwise
        // become index 96, the first cell of row 1, and join blobs across the image's sides.
        if (n[0] < 0 || n[0] >= kBlobGridW || n[1] < 0 || n[1] >= kUpperRows) continue;
        const int next = n[1] * kBlobGridW + n[0];
        if (changed[std::size_t(next)] && !visited[std::size_t(next)]) {
          visited[std::size_t(next)] = 1;
          stack.push_back(next);
        }
      }
    }
    if (size >= kLargeBlobCells) ++blobs;
  }
  return blobs;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + texts[i];
  return out;
}

}  // namespace

// Audits each frame on its own, then the two steps between them, and gathers every finding as a
// violation. The order is fixed: frames, first distance, second distance, blobs. A failed
// measurement is itself a violation, so a sequence that could not be compared does not pass.
KezTemporalRealismReportV1310 auditTemporalSequence(const RasterImage& preFrame,
                                                    const RasterImage& impactFrame,
                                                    const RasterImage& postFrame,
                                                    std::string_view sequenceLabel) {
  KezTemporalRealismReportV1310 report;
  const std::string label(sequenceLabel);
  report.frameReports = {auditFrame(preFrame, label + "_T0_pre"),
                         auditFrame(impactFrame, label + "_T1_impact"),
                         auditFrame(postFrame, label + "_T2_post")};
  const auto d01 = computeFeaturePrintDistance(preFrame, impactFrame);
  const auto d12 = computeFeaturePrintDistance(impactFrame, postFrame);
  // The -1 is for the report only. The checks below look at the result itself, since -1 is under
  // the frozen threshold and would be reported as a frozen frame.
  report.featureDistancePreToImpact = d01 ? d01.value() : kUnmeasuredDistance;
  report.featureDistanceImpactToPost = d12 ? d12.value() : kUnmeasuredDistance;
  report.largeDeltaBlobCountInUpperImpactZone = countLargeImpactDeltaBlobs(preFrame, impactFrame);

  // A failing frame adds one entry that names it and joins its own violations with commas.
  for (const auto& frame : report.frameReports) {
    if (!frame.passed) report.violations.push_back(frame.imageName + ": " + joined(frame.violations));
  }
  if (!d01) {
    report.violations.push_back("FEATURE_DISTANCE_UNMEASURED_D01: " + d01.error().message);
  } else if (d01.value() < kFrozenThreshold) {
    report.violations.push_back("FROZEN_IMPACT_FRAME_NO_VISUAL_CHANGE_D01_" +
                                platform::formatFixed(d01.value(), 4));
  } else if (d01.value() > kDiscontinuityThreshold) {
    report.violations.push_back("TEMPORAL_DISCONTINUITY_OR_CORRUPTION_D01_" +
                                platform::formatFixed(d01.value(), 3));
  }
  // The step after the impact is checked for a lack of change only; there is no upper limit here.
  if (!d12) {
    report.violations.push_back("FEATURE_DISTANCE_UNMEASURED_D12: " + d12.error().message);
  } else if (d12.value() < kFrozenThreshold) {
    report.violations.push_back("FROZEN_POST_FRAME_NO_PHYSICS_SETTLE_D12_" +
                                platform::formatFixed(d12.value(), 4));
  }
  // Three large blobs are still accepted; the fourth makes a violation.
  if (report.largeDeltaBlobCountInUpperImpactZone > kSuspiciousBlobCount) {
    report.violations.push_back("SUSPICIOUS_DUPLICATE_LARGE_SILHOUETTE_CLUSTER_BLOBS_" +
                                platform::formatDecimalInt(report.largeDeltaBlobCountInUpperImpactZone));
  }
  // Derived from the full list, so any new check has to add its violation before this point.
  report.passed = report.violations.empty();
  return report;
}

}  // namespace KezVisualPhotorealismAuditorV1310
