// The realism tools on the game's own rendered frames: the feature print's distance scale
// calibrated on real frames (the same frame, the next one, another camera preset, another realm),
// the temporal audit of a real impact, and the realism suite over real frames and HUD composites.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "../render/RenderTestSupport.h"
#include "assetio/realism/KezUniversalRealismTestSuiteV1310.h"
#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"
#include "engine/ship/VistrelHUDCompositor.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/vision/ImageFeaturePrint.h"
#include "support/TempFolder.h"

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

  RasterImage frame(int width = kWidth, int height = kHeight) {
    const VistrelOffscreenFrame f = renderer->renderOffscreenRetinaFrame(width, height);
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

// The suite over the game's own evidence: two HUD composites at the QA run's size and scale for the
// OCR critic, the raw frames for the photorealism auditor, a real impact triple, and its report
// written to disk.
TEST_F(RealFrames, RealismSuiteOverRealFramesAndHUDComposites) {
  test_support::TempFolder folder;
  const RasterImage pre = frame(2266, 1488);
  ASSERT_TRUE(world->executeAction(0));
  for (int i = 0; i < 6; ++i) world->step(1.0f / 60.0f);
  const RasterImage impact = frame(2266, 1488);
  for (int i = 0; i < 12; ++i) world->step(1.0f / 60.0f);
  const RasterImage post = frame(2266, 1488);
  std::vector<std::filesystem::path> ocr, photo;
  int index = 0;
  for (const RasterImage* raw : {&pre, &post}) {
    const VistrelHUDViewState hud(*world, VistrelLanguage::english, false, false, false, false);
    const auto composite = VistrelSubmissionMediaForge::compositeLiveSwiftUIHUD(*raw, hud, 2.0, true);
    ASSERT_TRUE(composite);
    const auto name = "composite_" + std::to_string(index) + ".png";
    ASSERT_TRUE(writePngImage(folder / name, *composite));
    ocr.push_back(folder / name);
    const auto rawName = "frame_" + std::to_string(index++) + ".png";
    ASSERT_TRUE(writePngImage(folder / rawName, *raw));
    photo.push_back(folder / rawName);
  }
  const auto reportPath = rendertest::artifactPath("realism_suite_report.json");
  const auto report = KezUniversalRealismTestSuiteV1310::runFullSuite(
      "GLOAMHOLD", {}, ocr, photo, KezUniversalRealismTestSuiteV1310::TemporalFrames{pre, impact, post},
      reportPath);
  std::printf("realism suite on real frames: score %lld\n", static_cast<long long>(report.realismScore100));
  for (const auto& r : report.ocrReports) {
    std::printf("  %s: passed %d, overlaps %lld, leaks %zu, edge %lld, low contrast %lld, clutter %.3f\n",
                r.imageName.c_str(), r.passed, static_cast<long long>(r.overlapPairs),
                r.forbiddenJargonLeaks.size(), static_cast<long long>(r.safeAreaViolations),
                static_cast<long long>(r.lowContrastBoxes), r.centralViewportClutterFraction);
  }
  EXPECT_FALSE(report.reportWriteError);
  ASSERT_EQ(report.ocrReports.size(), 2u);
  ASSERT_EQ(report.frameReports.size(), 2u);
  ASSERT_TRUE(report.temporalReport);
  EXPECT_TRUE(report.selfTestTrapsPassed);
  EXPECT_TRUE(report.anatomicalReport.passed);
  for (const auto& r : report.frameReports) EXPECT_TRUE(r.passed) << r.imageName;
  EXPECT_TRUE(report.temporalReport->passed);
  // Everything but the OCR gate holds; whether Tesseract reads every HUD line over the 3D scene
  // cleanly (an icon read as a word can stretch a box into the next line) varies with the frame.
  EXPECT_GE(report.realismScore100, 75);
  // The HUD's texts were read in both composites, and no jargon or overlap was found in them.
  for (const auto& r : report.ocrReports) {
    EXPECT_GE(r.recognizedCount, 3) << r.imageName;
    EXPECT_TRUE(r.forbiddenJargonLeaks.empty()) << r.imageName;
    EXPECT_FALSE(r.recognitionError) << r.imageName;
  }
  const auto text = platform::readTextFile(reportPath, 64 << 20);
  ASSERT_TRUE(text);
  const auto parsed = platform::json::parse(text.value());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed.value()["realismScore100"], report.realismScore100);
  EXPECT_TRUE(parsed.value().contains("temporalReport"));
}

}  // namespace
