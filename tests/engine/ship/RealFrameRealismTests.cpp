// The realism tools on the game's own rendered frames: the feature print's distance scale
// calibrated on real frames (the same frame, the next one, another camera preset, another realm),
// the temporal audit of a real impact, and the realism suite over real frames and HUD composites.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "../render/RenderTestSupport.h"
#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"
#include "engine/ship/VistrelHUDCompositor.h"
#include "platform/vision/ImageFeaturePrint.h"

namespace {

constexpr std::uint64_t kOpeningSeed = 0xE4BE20267711ull;
constexpr int kWidth = 1133;
constexpr int kHeight = 744;

class RealFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    RENDERTEST_REQUIRE_GPU();
    if (!rendertest::dungeonGpu().vault)
      GTEST_SKIP() << "the vault builder has not generated the game's vault";
    world = std::make_shared<GloamholdWorld>(0, kOpeningSeed);
    world->convergeCameraImmediately();
    renderer =
        VistrelMetal4Renderer::make(rendertest::dungeonGpu().device, world, rendertest::dungeonGpu().vault);
    ASSERT_NE(renderer, nullptr);
  }

  RasterImage frame() {
    const VistrelOffscreenFrame f = renderer->renderOffscreenRetinaFrame(kWidth, kHeight);
    EXPECT_TRUE(f.image);
    return f.image ? vistrelRasterImageOfFrame(*f.image) : RasterImage();
  }

  std::shared_ptr<GloamholdWorld> world;
  std::shared_ptr<VistrelMetal4Renderer> renderer;
};

float distance(const RasterImage& a, const RasterImage& b) {
  const auto ra = a.premultipliedRgbaBytes();
  const auto rb = b.premultipliedRgbaBytes();
  auto pa = platform::vision::generateImageFeaturePrint({a.width(), a.height(), ra});
  auto pb = platform::vision::generateImageFeaturePrint({b.width(), b.height(), rb});
  EXPECT_TRUE(pa && pb);
  if (!pa || !pb) return -1;
  return platform::vision::featurePrintDistance(pa.value(), pb.value()).valueOr(-1);
}

bool hasViolationStartingWith(const KezTemporalRealismReportV1310& report, const std::string& prefix) {
  return std::any_of(report.violations.begin(), report.violations.end(),
                     [&](const std::string& v) { return v.rfind(prefix, 0) == 0; });
}

// The temporal audit's thresholds read on our feature print: identical frames 0, the next frame
// a small change clearly above 0.005, another camera preset (a cut) above 1.35; the same board
// under another realm's light is a large change but not an unrelated picture.
TEST_F(RealFrames, FeaturePrintDistanceScaleMatchesTheTemporalThresholds) {
  const RasterImage opening = frame();
  const RasterImage again = frame();
  world->step(1.0f / 60.0f);
  const RasterImage next = frame();
  for (int i = 0; i < 23; ++i) world->step(1.0f / 60.0f);
  const RasterImage later = frame();
  world->setActiveRealmIndex(1);
  const RasterImage realm = frame();
  world->setActiveRealmIndex(0);
  world->cycleCameraPreset();
  world->convergeCameraImmediately();
  const RasterImage preset = frame();

  const float dSame = distance(opening, again);
  const float dNext = distance(opening, next);
  const float dLater = distance(opening, later);
  const float dRealm = distance(later, realm);
  const float dPreset = distance(later, preset);
  std::printf(
      "feature-print distances: same %.4f, next frame %.4f, 0.4 s later %.4f, other realm %.4f, "
      "other camera preset %.4f\n",
      dSame, dNext, dLater, dRealm, dPreset);
  EXPECT_EQ(dSame, 0.0f);
  EXPECT_GT(dNext, 0.02f);
  EXPECT_LT(dNext, 0.3f);
  EXPECT_GT(dLater, dNext);
  EXPECT_LT(dLater, 1.0f);
  EXPECT_GT(dRealm, 0.2f);
  EXPECT_LT(dRealm, 1.2f);
  EXPECT_GT(dPreset, 1.37f);
}

// A real impact: the active hero's primary action, seen before, a few frames into it and after.
TEST_F(RealFrames, TemporalAuditOfARealImpactAndOfACut) {
  for (int i = 0; i < 30; ++i) world->step(1.0f / 60.0f);
  const RasterImage pre = frame();
  ASSERT_TRUE(world->executeAction(0));
  for (int i = 0; i < 6; ++i) world->step(1.0f / 60.0f);
  const RasterImage impact = frame();
  for (int i = 0; i < 12; ++i) world->step(1.0f / 60.0f);
  const RasterImage post = frame();
  const auto report =
      KezVisualPhotorealismAuditorV1310::auditTemporalSequence(pre, impact, post, "GLOAMHOLD");
  for (const auto& v : report.violations) std::printf("real impact: %s\n", v.c_str());
  std::printf("real impact: d01 %.4f d12 %.4f blobs %lld\n", report.featureDistancePreToImpact,
              report.featureDistanceImpactToPost,
              static_cast<long long>(report.largeDeltaBlobCountInUpperImpactZone));
  EXPECT_FALSE(hasViolationStartingWith(report, "FROZEN_"));
  EXPECT_FALSE(hasViolationStartingWith(report, "TEMPORAL_DISCONTINUITY"));
  EXPECT_FALSE(hasViolationStartingWith(report, "FEATURE_DISTANCE_UNMEASURED"));
  EXPECT_LE(report.largeDeltaBlobCountInUpperImpactZone, 3);

  world->cycleCameraPreset();
  world->convergeCameraImmediately();
  const RasterImage cut = frame();
  const auto jumped = KezVisualPhotorealismAuditorV1310::auditTemporalSequence(pre, cut, post, "GLOAMHOLD");
  EXPECT_TRUE(hasViolationStartingWith(jumped, "TEMPORAL_DISCONTINUITY_OR_CORRUPTION_D01_"));
}

}  // namespace
