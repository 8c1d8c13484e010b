// The layout overlap critic: its geometry and jargon rules on hand-made boxes, and its self-test
// trap read by the real Tesseract recognizer.

#include "assetio/layout/KezVisionLayoutOverlapCriticV1075.h"

#include <gtest/gtest.h>

#include "assetio/image/ImageTestSupport.h"
#include "platform/foundation/Json.h"
#include "support/ScriptedTextRecognizer.h"
#include "support/TempFolder.h"

namespace {

namespace critic = KezVisionLayoutOverlapCriticV1075;
using ocr_test::line;
using ocr_test::ScriptedTextRecognizer;
using platform::vision::NormalizedRect;
using Texts = std::vector<std::string>;

// Runs the critic with a scripted recognizer, so a test chooses the texts and boxes itself and the
// plain image only fills the parameter.
KezVisionCriticReportV1075 audit(std::vector<ocr_test::RecognizedTextObservation> observations,
                                 bool enforce = true) {
  ScriptedTextRecognizer recognizer(std::move(observations));
  return critic::auditImage(recognizer, image_test::solidImage(64, 64, 20, 20, 20), "screen.png", enforce);
}

// Finding no text is a valid result and passes, unlike a recognizer that fails, which a later test
// covers.
TEST(LayoutOverlapCritic, ImageWithoutTextPasses) {
  const auto report = audit({});
  EXPECT_EQ(report.imageName, "screen.png");
  EXPECT_EQ(report.recognizedTextCount, 0);
  EXPECT_EQ(report.overlapPairsDetected + report.edgeClippedBoxes, 0);
  EXPECT_TRUE(report.forbiddenJargonLeaks.empty());
  EXPECT_TRUE(report.recognizedStrings.empty());
  EXPECT_TRUE(report.passedCleanLayoutGate);
}

TEST(LayoutOverlapCritic, OverlapAndEdgeGeometry) {
  struct Case {
    const char* what;
    std::vector<NormalizedRect> boxes;
    std::int64_t overlaps, clipped;
  };
  // Equal heights: a shared strip s of two 0.1-wide boxes gives s / (0.2 - s); s = 0.2 * 0.02 / 1.02
  // is exactly 2 %, which does not count.
  const double s = 0.2 * 0.02 / 1.02;
  // A box is x, y, width, height as fractions of the image, with y counted from the bottom: y =
  // 0.9 and height 0.0985 put the top at 0.9985, past the limit of 0.998. Overlap is shared area
  // over joint area and must exceed 2 %. It is counted per pair, so three boxes on one another
  // give 3.
  const Case cases[] = {
      {"touching along an edge", {{0.1, 0.4, 0.1, 0.1}, {0.2, 0.4, 0.1, 0.1}}, 0, 0},
      {"exactly 2 %", {{0.1, 0.4, 0.1, 0.1}, {0.2 - s, 0.4, 0.1, 0.1}}, 0, 0},
      {"just over 2 %", {{0.1, 0.4, 0.1, 0.1}, {0.2 - s * 1.01, 0.4, 0.1, 0.1}}, 1, 0},
      {"three mutually overlapping",
       {{0.3, 0.3, 0.2, 0.2}, {0.32, 0.3, 0.2, 0.2}, {0.34, 0.3, 0.2, 0.2}},
       3,
       0},
      {"left edge exactly 0.002", {{0.002, 0.4, 0.2, 0.1}}, 0, 0},
      {"left edge 0.001", {{0.001, 0.4, 0.2, 0.1}}, 0, 1},
      {"right edge past 0.998", {{0.8, 0.4, 0.1981, 0.1}}, 0, 1},
      {"bottom edge below 0.002", {{0.4, 0.0015, 0.2, 0.1}}, 0, 1},
      {"top edge past 0.998", {{0.4, 0.9, 0.2, 0.0985}}, 0, 1},
      // A vanishing union is taken as 1e-6: two empty boxes on one point do not overlap.
      {"empty boxes", {{0.5, 0.5, 0, 0}, {0.5, 0.5, 0, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ocr_test::RecognizedTextObservation> observations;
    // The text holds no jargon term, so the gate turns on the geometry alone.
    for (const auto& box : c.boxes) observations.push_back(line("Brass Keep", box));
    const auto report = audit(observations);
    EXPECT_EQ(report.overlapPairsDetected, c.overlaps);
    EXPECT_EQ(report.edgeClippedBoxes, c.clipped);
    // Either count is enough to fail the gate.
    EXPECT_EQ(report.passedCleanLayoutGate, c.overlaps == 0 && c.clipped == 0);
    EXPECT_EQ(report.recognizedTextCount, static_cast<std::int64_t>(c.boxes.size()));
  }
}

TEST(LayoutOverlapCritic, JargonFollowsTheTermList) {
  struct Case {
    const char* text;
    bool enforce;
    Texts leaks;
  };
  // Terms match in any letter case and inside longer words, and each is reported once per text, in
  // capitals, with the text quoted as read. The order is that of the term list, not of the text:
  // "tok/s then ttft" yields TTFT first. The term METAL 4 has a space, so METAL4 does not match.
  const Case cases[] = {
      {"open in xcode", false, {}},
      {"open in xcode", true, {"XCODE in 'open in xcode'"}},
      {"tok/s then ttft", true, {"TTFT in 'tok/s then ttft'", "TOK/S in 'tok/s then ttft'"}},
      {"SENTINELS AWAKE", true, {"SENTINEL in 'SENTINELS AWAKE'"}},
      {"METAL4 renderer", true, {}},
      {"ttft ttft", true, {"TTFT in 'ttft ttft'"}},
      // Not this critic's terms.
      {"TODO DEBUG NaN", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The box lies well inside the edges and has no neighbour, so only a leak can fail the gate.
    const auto report = audit({line(c.text, {0.2, 0.4, 0.3, 0.1})}, c.enforce);
    EXPECT_EQ(report.forbiddenJargonLeaks, c.leaks);
    EXPECT_EQ(report.passedCleanLayoutGate, c.leaks.empty());
    // The text is reported unchanged even when jargon is not enforced.
    EXPECT_EQ(report.recognizedStrings, Texts{c.text});
  }
}

TEST(LayoutOverlapCritic, RecognitionErrorFailsTheGateInsteadOfPassingAsNoText) {
  ScriptedTextRecognizer recognizer({ScriptedTextRecognizer::failure()});
  const auto report =
      critic::auditImage(recognizer, image_test::solidImage(64, 64, 20, 20, 20), "x.png", true);
  EXPECT_FALSE(report.passedCleanLayoutGate);
  ASSERT_TRUE(report.recognitionError);
  // Going through text proves that a report with a recognition error can be written and decoded to
  // an equal one.
  const auto decoded = decodeVisionCriticReport(nlohmann::json::parse(toJson(report).dump()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value(), report);
  // An empty image fails the gate too, rather than counting as an image without text.
  EXPECT_FALSE(critic::auditImage(RasterImage(), "empty", true).passedCleanLayoutGate);
}

TEST(LayoutOverlapCritic, ReportJsonNeedsEveryKey) {
  const auto report = audit({line("Brass Keep", {0.2, 0.4, 0.3, 0.1})});
  nlohmann::json json = nlohmann::json::parse(toJson(report).dump());
  // nlohmann::json sorts its keys, so this text does not depend on the order toJson wrote them in.
  // Without a recognition error the report has no key for one.
  EXPECT_EQ(
      json.dump(),
      R"({"edgeClippedBoxes":0,"forbiddenJargonLeaks":[],"imageName":"screen.png","overlapPairsDetected":0,)"
      R"("passedCleanLayoutGate":true,"recognizedStrings":["Brass Keep"],"recognizedTextCount":1})");
  ASSERT_TRUE(decodeVisionCriticReport(json));
  EXPECT_EQ(decodeVisionCriticReport(json).value(), report);
  // A missing count must make decoding fail; reading it as 0 would turn a damaged report into a
  // better one.
  json.erase("edgeClippedBoxes");
  EXPECT_FALSE(decodeVisionCriticReport(json));
  const KezVisionTextBoxV1075 box{"Hall", 0.1, 0.2, 0.3, 0.4};
  EXPECT_EQ(decodeVisionTextBox(nlohmann::json::parse(toJson(box).dump())).value(), box);
}

TEST(LayoutOverlapCritic, AuditPNGOfAMissingFileIsNothing) {
  test_support::TempFolder folder;
  // A missing file gives no report at all, whereas an empty image gives one with a failed gate.
  EXPECT_FALSE(critic::auditPNG(folder / "nowhere.png", true));
}

// The trap, drawn and read by the real Tesseract recognizer.
TEST(LayoutOverlapCritic, SelfTestTrapIsCaughtByTheRealRecognizer) {
  const auto trap = critic::runSelfTestTrapCheck();
  EXPECT_TRUE(trap.caughtTrapOrLeak);
  EXPECT_EQ(trap.report.imageName, "synthetic_jargon_trap");
  // The leaks quote the recognized text, so a misread letter would break the comparison below as
  // well; stopping here names the real cause.
  ASSERT_EQ(trap.report.recognizedStrings, Texts{"INTERNAL TTFT METAL 4 DEBUG"});
  // INTERNAL and DEBUG are in the picture but are not terms of this critic.
  EXPECT_EQ(trap.report.forbiddenJargonLeaks,
            (Texts{"TTFT in 'INTERNAL TTFT METAL 4 DEBUG'", "METAL 4 in 'INTERNAL TTFT METAL 4 DEBUG'"}));
  EXPECT_FALSE(trap.report.passedCleanLayoutGate);
}

}  // namespace
