// Frame audit of a 1080p renderer read-back (B, G, R, X bytes), the size the QA gate and the
// submission forge audit.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"

namespace {

// Smooth shading with per-pixel grain, so that the sort and the gradient see realistic values.
RasterImage renderedLikeFrame(int width, int height) {
  RasterImage frame(width, height, RasterPixelFormat::bgra8, RasterAlpha::ignored);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    auto row = frame.row(y);
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 27) - 16;
      const int base = 40 + (x * 120) / width + (y * 60) / height;
      const auto channel = [&](int offset) {
        const int v = base + offset + grain;
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      };
      row[x * 4 + 0] = channel(-10);
      row[x * 4 + 1] = channel(0);
      row[x * 4 + 2] = channel(25);
      row[x * 4 + 3] = 0;
    }
  }
  return frame;
}

void BM_AuditFrame1080p(benchmark::State& state) {
  const RasterImage frame = renderedLikeFrame(1920, 1080);
  for (auto _ : state) {
    auto report = KezVisualPhotorealismAuditorV1310::auditFrame(frame, "frame_1080p.png");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_AuditFrame1080p)->Unit(benchmark::kMillisecond);

void BM_AuditFrame4K(benchmark::State& state) {
  const RasterImage frame = renderedLikeFrame(3840, 2160);
  for (auto _ : state) {
    auto report = KezVisualPhotorealismAuditorV1310::auditFrame(frame, "frame_2160p.png");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_AuditFrame4K)->Unit(benchmark::kMillisecond);

}  // namespace
