// The three text critics (the engine's OCR auditor, the OCR realism critic and the layout overlap
// critic) with the real recogniser, on text drawn with the canvas layer over flat colour and over
// a real rendered frame of the game: text drawn across other text, a dim line beside bright ones,
// text cut by the frame's edge and clean layouts; and the real HUD composited in every language.
// Each image is written with the boxes each critic measured drawn over it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "../render/RenderTestSupport.h"
#include "assetio/layout/KezVisionLayoutOverlapCriticV1075.h"
#include "assetio/realism/KezDeepVisionOCRRealismCriticV1310.h"
#include "engine/ship/VistrelHUDCompositor.h"
#include "engine/ship/VistrelVisionOCRAuditor.h"
#include "platform/canvas/Canvas.h"
#include "platform/canvas/Path.h"
#include "platform/canvas/TextLayout.h"

namespace {

namespace vision = platform::vision;
using platform::canvas::Bitmap;
using platform::canvas::Color;

constexpr int kWidth = 1133;
constexpr int kHeight = 744;

// Passes the system recogniser's answers through and keeps the last one: the regions a critic
// measured and the lines it read.
class RecordingRecognizer final : public vision::TextRecognizer {
 public:
  platform::Result<vision::TextRecognition> recognize(
      const vision::RgbaPixels& image, const vision::TextRecognitionOptions& options) override {
    auto answer = vision::systemTextRecognizer()->recognize(image, options);
    if (answer) last = answer.value();
    return answer;
  }
  vision::TextRecognition last;
};

struct Text {
  std::string text;
  double size = 40;
  double x = 0, top = 0;  // top-left corner of the layout, pixels
  // Colour of the line; a dim line takes the ground under it, a little lighter or darker.
  bool dim = false;
};

Bitmap bitmapOf(const RasterImage& image) {
  Bitmap bitmap(image.width(), image.height());
  const RasterImage converted = image.converted(RasterPixelFormat::bgra8, RasterAlpha::premultiplied);
  for (int y = 0; y < converted.height(); ++y) {
    std::memcpy(bitmap.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.stride()),
                converted.row(y).data(), converted.row(y).size());
  }
  return bitmap;
}

RasterImage imageOf(const Bitmap& bitmap) {
  auto image = RasterImage::fromBytes(
      bitmap.width(), bitmap.height(), bitmap.stride(), RasterPixelFormat::bgra8, RasterAlpha::ignored,
      std::vector<std::uint8_t>(bitmap.bytes().begin(), bitmap.bytes().end()));
  return image ? std::move(*image) : RasterImage();
}

// Over the frame when one is given (dark text, as on the frame's light sky and sand), else over a
// dark flat ground (light text, as the HUD draws it).
RasterImage drawTexts(const RasterImage* frame, const std::vector<Text>& texts) {
  Bitmap bitmap(kWidth, kHeight);
  {
    platform::canvas::Canvas canvas(bitmap, 1.0);
    canvas.clear(Color::rgb(0.08, 0.09, 0.12));
    if (frame != nullptr) canvas.drawBitmap(bitmapOf(*frame), {0, 0, double(kWidth), double(kHeight)});
  }
  for (const Text& t : texts) {
    const platform::canvas::TextLayout layout(
        t.text, platform::canvas::FontSpec::named("HelveticaNeue-Bold", t.size));
    Color color = frame != nullptr ? Color::rgb(0.05, 0.05, 0.07) : Color::white();
    if (t.dim) {
      // The ground's colour at the line's middle, moved a few percent towards the text colour.
      const std::uint8_t* p = bitmap.data() +
                              static_cast<std::size_t>(t.top + layout.size().height / 2) *
                                  static_cast<std::size_t>(bitmap.stride()) +
                              static_cast<std::size_t>(std::max(0.0, t.x + 10)) * 4;
      const double g = (p[2] * 0.2126 + p[1] * 0.7152 + p[0] * 0.0722) / 255.0;
      color = frame != nullptr ? Color::rgb(g * 0.84, g * 0.84, g * 0.84) : Color::rgb(0.18, 0.19, 0.22);
    }
    platform::canvas::Canvas canvas(bitmap, 1.0);
    canvas.drawText(layout, {t.x, t.top}, color);
  }
  return imageOf(bitmap);
}

// The image with the regions (red) and the read lines (green, inset) a critic measured.
void writeWithBoxes(const RasterImage& image, const vision::TextRecognition& seen, const std::string& name) {
  Bitmap bitmap = bitmapOf(image);
  {
    platform::canvas::Canvas canvas(bitmap, 1.0);
    const double w = image.width(), h = image.height();
    const auto rectOf = [&](const vision::NormalizedRect& r, double inset) {
      return platform::canvas::Rect{r.x * w + inset, (1 - r.maxY()) * h + inset, r.width * w - 2 * inset,
                                    r.height * h - 2 * inset};
    };
    for (const auto& r : seen.regions) {
      canvas.stroke(platform::canvas::Path().addRect(rectOf(r, 0)), Color::rgb(1, 0.1, 0.1), {3});
    }
    for (const auto& o : seen.observations) {
      canvas.stroke(platform::canvas::Path().addRect(rectOf(o.boundingBox, 3)), Color::rgb(0.1, 0.9, 0.2),
                    {2});
    }
  }
  const RasterImage boxed = imageOf(bitmap);
  EXPECT_TRUE(VistrelSubmissionMediaForge::saveOpaquePNG(boxed, rendertest::artifactPath(name)));
}

bool anyContains(const std::vector<std::string>& strings, const std::string& word) {
  return std::any_of(strings.begin(), strings.end(),
                     [&](const std::string& s) { return s.find(word) != std::string::npos; });
}

struct Verdicts {
  KezDeepVisionOCRReportV1310 realism;
  KezVisionCriticReportV1075 layout;
  VistrelVisionOCRAuditor::AuditResult engine;
};

// The three critics on one image, the realism critic with the QA bridge's minimum contrast and
// clutter (strict about edges and contrast unless diegetic signs are allowed); each critic's boxes
// are written over the image as "ocr_<name>_<critic>.png".
Verdicts auditWithEveryCritic(const RasterImage& image, const std::string& name, bool allowDiegeticSigns) {
  RecordingRecognizer recognizer;
  Verdicts v;
  v.realism = KezDeepVisionOCRRealismCriticV1310::auditImage(recognizer, image, name, true, 2.6, 0.16,
                                                             allowDiegeticSigns);
  writeWithBoxes(image, recognizer.last, "ocr_" + name + "_realism.png");
  v.layout = KezVisionLayoutOverlapCriticV1075::auditImage(recognizer, image, name, true);
  writeWithBoxes(image, recognizer.last, "ocr_" + name + "_layout.png");
  v.engine = VistrelVisionOCRAuditor::audit(recognizer, image);
  writeWithBoxes(image, recognizer.last, "ocr_" + name + "_engine.png");
  std::printf(
      "%s: realism %lld boxes, %lld overlaps, %lld at the edge, %lld dim, clutter %.3f, passed %d; layout "
      "%lld boxes, %lld overlaps, %lld clipped, passed %d; engine %lld boxes, %lld overlaps, %lld clips, "
      "passed %d\n",
      name.c_str(), (long long)v.realism.recognizedCount, (long long)v.realism.overlapPairs,
      (long long)v.realism.safeAreaViolations, (long long)v.realism.lowContrastBoxes,
      v.realism.centralViewportClutterFraction, v.realism.passed, (long long)v.layout.recognizedTextCount,
      (long long)v.layout.overlapPairsDetected, (long long)v.layout.edgeClippedBoxes,
      v.layout.passedCleanLayoutGate, (long long)v.engine.recognized, (long long)v.engine.overlaps,
      (long long)v.engine.clips, v.engine.passed);
  return v;
}

enum class Fault { none, overlap, dim, edge };

struct Case {
  const char* name;
  std::vector<Text> texts;
  Fault fault;
  const char* dimWord = nullptr;  // a word of the dim line, which must be read
};

// Labels sit outside the central play zone (x 295 to 838, y 208 to 536 from the top) unless the
// case is about something else; over the frame, the dim line lies on the smooth sky.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"clean_layout",
       {{"TORCHLIT KEEP", 40, 60, 40}, {"RUNE SHRINE", 34, 760, 40}, {"CINDER WYRM", 34, 60, 640}},
       Fault::none},
      {"overlapping_titles",
       {{"DUNGEON OF EMBERS", 56, 110, 60}, {"VAULT OF CINDERS", 56, 330, 84}, {"RUNE SHRINE", 34, 760, 640}},
       Fault::overlap},
      {"subtitle_across_title",
       {{"TORCHLIT KEEP", 80, 300, 50},
        {"Return to the brass gate before dawn", 30, 110, 96},
        {"RUNE SHRINE", 34, 760, 640}},
       Fault::overlap},
      {"crossing_labels",
       {{"RUNE SHRINE", 44, 150, 80}, {"CINDER WYRM", 44, 340, 100}, {"BRASS KEEP", 34, 760, 640}},
       Fault::overlap},
      {"dim_beside_bright",
       {{"LOW CONTRAST HUD", 40, 60, 30, true}, {"BRASS KEEP", 40, 560, 30}, {"SCORE 1200", 36, 860, 640}},
       Fault::dim,
       "CONTRAST"},
      {"cut_by_the_edge",
       {{"TORCHLIT KEEP", 40, 60, 40}, {"RUNE SHRINE", 34, 760, 40}, {"EDGE OF THE WORLD", 44, -40, 640}},
       Fault::edge},
  };
  return all;
}

// Each critic's verdict as its rules imply: any fault fails the layout critic and the engine
// auditor except a dim line (they have no contrast rule), every fault fails the strict realism
// critic, and the dim line is found by all three (the engine auditor passes with it as its third
// box) and read by the realism and layout critics.
void auditCase(const Case& c, const RasterImage& image, const std::string& ground) {
  SCOPED_TRACE(std::string(c.name) + " over " + ground);
  const Verdicts v = auditWithEveryCritic(image, ground + "_" + c.name, false);
  const auto& [realism, layout, engine] = v;
  const bool overlap = c.fault == Fault::overlap, edge = c.fault == Fault::edge, dim = c.fault == Fault::dim;
  EXPECT_EQ(realism.passed, c.fault == Fault::none);
  EXPECT_EQ(layout.passedCleanLayoutGate, !overlap && !edge);
  EXPECT_EQ(engine.passed, !overlap && !edge);
  EXPECT_EQ(realism.overlapPairs > 0, overlap);
  EXPECT_EQ(layout.overlapPairsDetected > 0, overlap);
  EXPECT_EQ(engine.overlaps > 0, overlap);
  EXPECT_EQ(realism.safeAreaViolations > 0, edge);
  EXPECT_EQ(layout.edgeClippedBoxes > 0, edge);
  EXPECT_EQ(engine.clips > 0, edge);
  EXPECT_EQ(realism.lowContrastBoxes > 0, dim);
  if (dim) {
    EXPECT_TRUE(anyContains(realism.recognizedStrings, c.dimWord));
    EXPECT_TRUE(anyContains(layout.recognizedStrings, c.dimWord));
  }
}

TEST(OCRCriticsOnDrawnText, OverFlatColour) {
  for (const Case& c : cases()) auditCase(c, drawTexts(nullptr, c.texts), "flat");
}

class OCRCriticsOnRealFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    RENDERTEST_REQUIRE_GPU();
    if (!rendertest::dungeonGpu().vault)
      GTEST_SKIP() << "the vault builder has not generated the game's vault";
    world = std::make_shared<GloamholdWorld>(0, 0xE4BE20267711ull);
    world->convergeCameraImmediately();
    renderer =
        VistrelMetal4Renderer::make(rendertest::dungeonGpu().device, world, rendertest::dungeonGpu().vault);
    ASSERT_NE(renderer, nullptr);
  }

  RasterImage frame(int width, int height) {
    const VistrelOffscreenFrame f = renderer->renderOffscreenRetinaFrame(width, height);
    EXPECT_TRUE(f.image);
    return f.image ? vistrelRasterImageOfFrame(*f.image) : RasterImage();
  }

  std::shared_ptr<GloamholdWorld> world;
  std::shared_ptr<VistrelMetal4Renderer> renderer;
};

TEST_F(OCRCriticsOnRealFrames, DrawnTextOverTheGame) {
  const RasterImage scene = frame(kWidth, kHeight);
  ASSERT_FALSE(scene.empty());
  for (const Case& c : cases()) auditCase(c, drawTexts(&scene, c.texts), "scene");
}

// The HUD as the QA run composites it, in every language: no critic finds text over text.
TEST_F(OCRCriticsOnRealFrames, RealHUDCompositesHaveNoOverlappingText) {
  const RasterImage raw = frame(2266, 1488);
  ASSERT_FALSE(raw.empty());
  for (const VistrelLanguage language : {VistrelLanguage::english, VistrelLanguage::spanish,
                                         VistrelLanguage::hindi, VistrelLanguage::portuguese}) {
    const std::string tag(rawValue(language));
    SCOPED_TRACE(tag);
    const VistrelHUDViewState hud(*world, language, false, false, false, false);
    const auto composite = VistrelSubmissionMediaForge::compositeLiveSwiftUIHUD(raw, hud, 2.0, true);
    ASSERT_TRUE(composite);
    const Verdicts v = auditWithEveryCritic(*composite, "hud_" + tag, true);
    const auto& [realism, layout, engine] = v;
    EXPECT_GE(realism.recognizedCount, 10);
    EXPECT_EQ(realism.overlapPairs, 0);
    EXPECT_EQ(layout.overlapPairsDetected, 0);
    EXPECT_EQ(engine.overlaps, 0);
    EXPECT_TRUE(realism.forbiddenJargonLeaks.empty());
    // The QA bridge's settings: diegetic signs allowed, so overlaps, clutter and leaks decide.
    EXPECT_TRUE(realism.passed);
  }
}

}  // namespace
