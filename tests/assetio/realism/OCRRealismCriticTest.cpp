// The OCR realism critic: its rules on hand-made boxes over pictures of known pixels, and its
// self-test trap read by the real Tesseract recognizer.

#include "assetio/realism/KezDeepVisionOCRRealismCriticV1310.h"

#include <gtest/gtest.h>

#include "assetio/image/ImageTestSupport.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "support/ScriptedTextRecognizer.h"
#include "support/TempFolder.h"

namespace {

namespace critic = KezDeepVisionOCRRealismCriticV1310;
using ocr_test::line;
using ocr_test::ScriptedTextRecognizer;
using platform::vision::RecognitionLevel;
using Texts = std::vector<std::string>;

// A dark frame with a white block in the upper left: boxes over the block see high contrast.
RasterImage frame() {
  // The block covers columns 20 to 79 and rows 10 to 29, counted from the top. It is striped, two
  // columns of 240 and then two of 20, so a box over it holds both extremes; a solid block would
  // have no contrast inside.
  return image_test::makeImage(200, 100, [](int x, int y) {
    const bool white = x >= 20 && x < 80 && y >= 10 && y < 30 && (x % 4 < 2);
    const std::uint8_t v = white ? 240 : 20;
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
}

// Mind the order: this helper takes diegetic before the two limits, while auditImage takes it
// last. The recognizer is passed by reference so that a test can inspect the requests it recorded.
KezDeepVisionOCRReportV1310 audit(ScriptedTextRecognizer& recognizer, bool enforce = true,
                                  bool diegetic = false, double minContrast = 2.6, double maxClutter = 0.16) {
  return critic::auditImage(recognizer, frame(), "frame.png", enforce, minContrast, maxClutter, diegetic);
}

// A box over the white block (high contrast), well inside the safe area.
constexpr platform::vision::NormalizedRect kCleanBox{0.1, 0.7, 0.3, 0.2};

TEST(OCRRealismCritic, NoTextPassesAfterTheFastFallbackFindsNothing) {
  // The script holds no text, so both passes come back empty.
  ScriptedTextRecognizer recognizer(std::vector<ocr_test::RecognizedTextObservation>{});
  const auto report = audit(recognizer);
  EXPECT_EQ(report.recognizedCount, 0);
  EXPECT_EQ(report.overlapPairs + report.safeAreaViolations + report.lowContrastBoxes, 0);
  // With no boxes to measure, the ratio stays at 21, the highest that (hi + 0.05) / (lo + 0.05)
  // can give: 1.05 / 0.05.
  EXPECT_EQ(report.minContrastRatio, 21.0);
  EXPECT_EQ(report.centralViewportClutterFraction, 0.0);
  EXPECT_TRUE(report.passed);
  EXPECT_FALSE(report.recognitionError);
  // Accurate first, then fast with the minimum text height; never with language correction.
  ASSERT_EQ(recognizer.asked.size(), 2u);
  EXPECT_EQ(recognizer.asked[0].level, RecognitionLevel::accurate);
  EXPECT_EQ(recognizer.asked[0].minimumTextHeight, 0.0);
  EXPECT_EQ(recognizer.asked[1].level, RecognitionLevel::fast);
  EXPECT_EQ(recognizer.asked[1].minimumTextHeight, 0.02);
  EXPECT_FALSE(recognizer.asked[0].usesLanguageCorrection || recognizer.asked[1].usesLanguageCorrection);
  // The recognizer receives the frame at its full size.
  EXPECT_EQ(recognizer.imageSizes[0], std::pair(200, 100));
}

TEST(OCRRealismCritic, FastPassSuppliesBoxesOnlyWhenTheAccurateOneFoundNone) {
  ScriptedTextRecognizer fallback(
      {ScriptedTextRecognizer::read({}), ScriptedTextRecognizer::read({line("small", kCleanBox)})});
  EXPECT_EQ(audit(fallback).recognizedStrings, Texts{"small"});
  ScriptedTextRecognizer accurate({ScriptedTextRecognizer::read({line("big", kCleanBox)}),
                                   ScriptedTextRecognizer::read({line("never", kCleanBox)})});
  EXPECT_EQ(audit(accurate).recognizedStrings, Texts{"big"});
  EXPECT_EQ(accurate.asked.size(), 1u);
}

TEST(OCRRealismCritic, RecognitionErrorFailsTheReportInsteadOfPassingAsNoText) {
  for (const bool accurateFails : {true, false}) {
    SCOPED_TRACE(accurateFails);
    std::vector<ScriptedTextRecognizer::Answer> answers;
    if (!accurateFails) answers.push_back(ScriptedTextRecognizer::read({}));
    answers.push_back(ScriptedTextRecognizer::failure());
    ScriptedTextRecognizer recognizer(answers);
    const auto report = audit(recognizer);
    EXPECT_FALSE(report.passed);
    ASSERT_TRUE(report.recognitionError);
    EXPECT_NE(report.recognitionError->find("Tesseract"), std::string::npos);
    EXPECT_EQ(report.recognizedCount, 0);
    const auto json = platform::json::encodePrettySorted(nlohmann::json::parse(toJson(report).dump()));
    ASSERT_TRUE(json);
    EXPECT_NE(json->find("\"recognitionError\""), std::string::npos);
  }
}

TEST(OCRRealismCritic, JargonTermsAndTheNanToken) {
  struct Case {
    const char* text;
    Texts leaks;
  };
  // NAN must stand as a token of its own: BANANA and NANO pass, while "=" and "%" count as
  // boundaries. The other terms match inside longer text but need their exact spacing, so METAL4
  // passes. Matching ignores case, yet the leak quotes the text as read. Leaks follow the order of
  // the critic's terms, not of the text, which puts UNDEFINED before PLACEHOLDER in
  // "placeholder_undefined".
  const Case cases[] = {
      {"BANANA", {}},
      {"NANO", {}},
      {"X=NAN", {"NAN in 'X=NAN'"}},
      {"nan%", {"NAN in 'nan%'"}},
      {"NaN", {"NAN in 'NaN'"}},
      {"fps: NaN", {"NAN in 'fps: NaN'"}},
      {"THERMALSTATE: NOMINAL", {"THERMALSTATE in 'THERMALSTATE: NOMINAL'"}},
      {"THERMAL STATE", {}},
      {"todo: FIXME", {"TODO in 'todo: FIXME'", "FIXME in 'todo: FIXME'"}},
      {"Metal 4 swiftui build", {"METAL 4 in 'Metal 4 swiftui build'", "SWIFTUI in 'Metal 4 swiftui build'"}},
      {"METAL4", {}},
      {"placeholder_undefined",
       {"UNDEFINED in 'placeholder_undefined'", "PLACEHOLDER in 'placeholder_undefined'"}},
      {"straße tok/s", {"TOK/S in 'straße tok/s'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The clean box breaks no other rule, so the verdict depends on the wording alone.
    ScriptedTextRecognizer recognizer(std::vector{line(c.text, kCleanBox)});
    const auto report = audit(recognizer);
    EXPECT_EQ(report.forbiddenJargonLeaks, c.leaks);
    EXPECT_EQ(report.passed, c.leaks.empty());
    ScriptedTextRecognizer relaxed(std::vector{line(c.text, kCleanBox)});
    // Without enforcement the leaks are not even recorded, rather than recorded and forgiven.
    EXPECT_TRUE(audit(relaxed, false).forbiddenJargonLeaks.empty());
  }
}

TEST(OCRRealismCritic, OverlapAndSafeAreaGeometry) {
  struct Case {
    const char* what;
    std::vector<platform::vision::NormalizedRect> boxes;
    std::int64_t overlaps, edges;
  };
  // Overlap is the shared area divided by the union, and a pair counts above 2 %. For the box at
  // 0.1959 the strip is 0.2 - 0.1959 = 0.0041 wide, and 0.0041 / 0.1959 is 2.09 %. Two identical
  // boxes make one pair, not two. Edges may lie exactly on the 0.005 margin. Zero-sized boxes have
  // no union area and must count as no overlap.
  const Case cases[] = {
      {"sharing one edge", {{0.1, 0.7, 0.2, 0.1}, {0.3, 0.7, 0.2, 0.1}}, 0, 0},
      {"identical", {kCleanBox, kCleanBox}, 1, 0},
      // Equal heights: a shared strip s wide gives s / (0.2 - s), 2.09 % and 1.88 % here.
      {"just over 2 %", {{0.1, 0.5, 0.1, 0.25}, {0.1959, 0.5, 0.1, 0.25}}, 1, 0},
      {"just under 2 %", {{0.1, 0.5, 0.1, 0.25}, {0.1963, 0.5, 0.1, 0.25}}, 0, 0},
      {"left edge exactly 0.005", {{0.005, 0.5, 0.2, 0.1}}, 0, 0},
      {"left edge 0.0049", {{0.0049, 0.5, 0.2, 0.1}}, 0, 1},
      {"top edge past 0.995", {{0.5, 0.9, 0.2, 0.0951}}, 0, 1},
      {"several edges count once", {{0.0, 0.0, 1.0, 1.0}}, 0, 1},
      {"zero-sized boxes on one point", {{0.5, 0.5, 0, 0}, {0.5, 0.5, 0, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ocr_test::RecognizedTextObservation> observations;
    for (const auto& box : c.boxes) observations.push_back(line("Quest", box));
    ScriptedTextRecognizer recognizer(observations);
    // A minimum contrast of 0 and a clutter limit of 1 cannot be broken, which leaves geometry as
    // the only reason to fail.
    const auto report = audit(recognizer, true, false, 0.0, 1.0);
    EXPECT_EQ(report.overlapPairs, c.overlaps);
    EXPECT_EQ(report.safeAreaViolations, c.edges);
    EXPECT_EQ(report.passed, c.overlaps == 0 && c.edges == 0);
  }
}

TEST(OCRRealismCritic, ContrastEstimateSamplesTheBoxPixels) {
  // The box over the striped white block: lows of 20, highs of 240.
  const double lo = 20 / 255.0 * (0.2126 + 0.7152 + 0.0722);
  // Channels are scaled by 255 without gamma correction, and the weights add up to 1 for grey.
  // That gives about 0.078 and 0.941, so the expected ratio is 0.991 / 0.128, roughly 7.72, well
  // above the default minimum of 2.6.
  const double hi = 240 / 255.0 * (0.2126 + 0.7152 + 0.0722);
  // x 0.1..0.4 of 200 = columns 20..79, y 0.7..0.9 from the bottom = rows 10..29.
  ScriptedTextRecognizer striped(std::vector{line("Hall", kCleanBox)});
  const auto high = audit(striped);
  EXPECT_NEAR(high.minContrastRatio, (hi + 0.05) / (lo + 0.05), 1e-9);
  EXPECT_EQ(high.lowContrastBoxes, 0);
  // A box over plain dark pixels: ratio 1, below the minimum.
  ScriptedTextRecognizer flat(std::vector{line("Hall", {0.5, 0.1, 0.3, 0.2})});
  const auto low = audit(flat);
  EXPECT_DOUBLE_EQ(low.minContrastRatio, 1.0);
  EXPECT_EQ(low.lowContrastBoxes, 1);
  EXPECT_FALSE(low.passed);
  // One pixel is a single sample: the neutral 4.5.
  ScriptedTextRecognizer tiny(std::vector{line("Hall", {0.5, 0.5, 0.004, 0.009})});
  // The box is 0.8 by 0.9 pixels. One sample has no spread to measure, and the substitute 4.5 lies
  // above the default minimum, so such a box is not reported as low contrast.
  EXPECT_DOUBLE_EQ(audit(tiny).minContrastRatio, 4.5);
}

TEST(OCRRealismCritic, DiegeticSignsForgiveEdgesAndContrastButNotOverlaps) {
  // "Tavern" starts at 0.001, inside the 0.005 margin, and both boxes lie over plain dark pixels.
  // They do not overlap, so what fails the strict audit is what the diegetic one forgives.
  const std::vector<ocr_test::RecognizedTextObservation> edgeAndDim = {line("Tavern", {0.001, 0.5, 0.2, 0.1}),
                                                                       line("Hall", {0.6, 0.1, 0.3, 0.2})};
  ScriptedTextRecognizer strict(edgeAndDim);
  ScriptedTextRecognizer relaxed(edgeAndDim);
  EXPECT_FALSE(audit(strict, true, false).passed);
  EXPECT_TRUE(audit(relaxed, true, true).passed);
  // The same box twice: a full overlap still fails diegetic text.
  ScriptedTextRecognizer overlapping(std::vector{line("A1", kCleanBox), line("A2", kCleanBox)});
  EXPECT_FALSE(audit(overlapping, true, true).passed);
}

TEST(OCRRealismCritic, CentralClutterIsSummedAndCappedAtOne) {
  // Three boxes each covering the whole central zone: summed three times over, capped at 1.
  std::vector<ocr_test::RecognizedTextObservation> boxes(3, line("Zone", {0.2, 0.2, 0.6, 0.6}));
  ScriptedTextRecognizer recognizer(boxes);
  // Diegetic mode and the slack limits do not alter the sum; the clutter fraction is worked out
  // either way.
  const auto report = audit(recognizer, true, true, 0, 1.0);
  EXPECT_DOUBLE_EQ(report.centralViewportClutterFraction, 1.0);
  // A box in the zone's corner, a quarter of its width and height: 1/16 of the zone.
  ScriptedTextRecognizer corner(std::vector{line("Zone", {0.26, 0.28, 0.12, 0.11})});
  const auto partial = audit(corner, true, true, 0, 0.16);
  // The zone is 0.48 by 0.44, so the fraction is 0.0132 / 0.2112 = 0.0625, under the limit of
  // 0.16.
  EXPECT_NEAR(partial.centralViewportClutterFraction, 0.0625, 1e-9);
  EXPECT_TRUE(partial.passed);
  // Touching the zone's edge is not inside it.
  ScriptedTextRecognizer touching(std::vector{line("Zone", {0.1, 0.3, 0.16, 0.1})});
  // The box ends at 0.1 + 0.16 = 0.26, where the zone begins.
  EXPECT_EQ(audit(touching).centralViewportClutterFraction, 0.0);
}

TEST(OCRRealismCritic, ReportRoundTripsThroughJson) {
  // One jargon leak and one low-contrast box, so the round trip carries values other than the
  // defaults.
  ScriptedTextRecognizer recognizer(std::vector{line("todo", kCleanBox), line("Hall", {0.5, 0.1, 0.3, 0.2})});
  const auto report = audit(recognizer);
  const auto text = platform::json::encodePrettySorted(nlohmann::json::parse(toJson(report).dump()));
  ASSERT_TRUE(text);
  const auto parsed = platform::json::parse(*text);
  ASSERT_TRUE(parsed);
  const auto decoded = decodeDeepVisionOCRReport(parsed.value());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded.value(), report);
  // The key is written only when recognition failed; leaving it out must still decode, as it did
  // above.
  EXPECT_EQ(text->find("recognitionError"), std::string::npos);
  // Every other key is required: dropping a single count makes decoding fail instead of reading it
  // as 0.
  nlohmann::json missing = parsed.value();
  missing.erase("lowContrastBoxes");
  EXPECT_FALSE(decodeDeepVisionOCRReport(missing));
}

TEST(OCRRealismCritic, AuditPNGNamesTheReportAfterTheFile) {
  test_support::TempFolder folder;
  // A file that does not exist and one that is not a PNG both give an error result, not a report
  // that passes for lack of text.
  EXPECT_FALSE(critic::auditPNG(folder / "missing.png", true, false));
  ASSERT_TRUE(platform::writeFileAtomically(folder / "junk.png", std::string_view("not a png")));
  EXPECT_FALSE(critic::auditPNG(folder / "junk.png", true, false));
  ASSERT_TRUE(writePngImage(folder / "blank.png", image_test::solidImage(64, 48, 30, 30, 30)));
  const auto report = critic::auditPNG(folder / "blank.png", true, false);
  ASSERT_TRUE(report);
  // The report takes the file name without its folder.
  EXPECT_EQ(report->imageName, "blank.png");
  EXPECT_EQ(report->recognizedCount, 0);
  EXPECT_TRUE(report->passed);
}

// The trap, drawn and read by the real Tesseract recognizer.
TEST(OCRRealismCritic, SelfTestTrapIsCaughtByTheRealRecognizer) {
  const auto trap = critic::runSelfTestTrapCheck();
  EXPECT_TRUE(trap.caughtDefects);
  EXPECT_EQ(trap.report.imageName, "synthetic_v1310_ocr_trap");
  EXPECT_FALSE(trap.report.passed);
  EXPECT_FALSE(trap.report.recognitionError);
  ASSERT_GE(trap.report.recognizedCount, 1) << "nothing read from the trap";
  EXPECT_EQ(trap.report.forbiddenJargonLeaks, (Texts{"METAL 4 in '" + trap.report.recognizedStrings[0] + "'",
                                                     "TODO in '" + trap.report.recognizedStrings[0] + "'"}));
  EXPECT_EQ(trap.report.recognizedStrings[0], "INTERNAL METAL 4 DEBUG TODO");
  // The dim second line is found and read beside the bright one, and is below the minimum
  // contrast.
  EXPECT_EQ(trap.report.recognizedCount, 2);
  EXPECT_EQ(trap.report.recognizedStrings, (Texts{"INTERNAL METAL 4 DEBUG TODO", "LOW CONTRAST HUD"}));
  EXPECT_EQ(trap.report.lowContrastBoxes, 1);
}

}  // namespace
