// The engine's OCR auditor: its rules on hand-made boxes, and its trap read by the real Tesseract
// recognizer.

#include "engine/ship/VistrelVisionOCRAuditor.h"

#include <gtest/gtest.h>

#include "assetio/image/TextLinePicture.h"
#include "support/ScriptedTextRecognizer.h"

namespace {

using ocr_test::line;
using ocr_test::ScriptedTextRecognizer;
using platform::vision::NormalizedRect;
using Texts = std::vector<std::string>;

// The scripted recognizer supplies its own boxes, so the picture's content plays no part in the
// rule tests.
RasterImage screen() { return RasterImage(80, 60, RasterPixelFormat::bgra8, RasterAlpha::ignored); }

// Runs the auditor on scripted boxes and, along the way, checks that it asks the recognizer once,
// at the fast level and without language correction. Correction could turn an odd engine word into
// an ordinary one and hide a leak.
VistrelVisionOCRAuditor::AuditResult audit(std::vector<ocr_test::RecognizedTextObservation> observations) {
  ScriptedTextRecognizer recognizer(std::move(observations));
  auto result = VistrelVisionOCRAuditor::audit(recognizer, screen());
  EXPECT_EQ(recognizer.asked.size(), 1u);
  // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so the
  // index needs its own guard.
  if (!recognizer.asked.empty()) {
    EXPECT_EQ(recognizer.asked[0].level, platform::vision::RecognitionLevel::fast);
    EXPECT_FALSE(recognizer.asked[0].usesLanguageCorrection);
  }
  return result;
}

// Three clean labels well inside the frame.
std::vector<ocr_test::RecognizedTextObservation> threeLabels() {
  // These boxes neither overlap nor come near an edge, so any finding in a test that adds a box
  // comes from that box.
  return {line("Brass Keep", {0.1, 0.8, 0.2, 0.05}), line("Rune Shrine", {0.4, 0.5, 0.2, 0.05}),
          line("Cinder Wyrm", {0.7, 0.1, 0.2, 0.05})};
}

TEST(VistrelVisionOCRAuditor, NeedsThreeCleanBoxesToPass) {
  const auto none = audit({});
  EXPECT_EQ(none.recognized, 0);
  EXPECT_EQ(none.overlaps + none.clips, 0);
  EXPECT_TRUE(none.leaks.empty());
  EXPECT_FALSE(none.passed);
  auto two = threeLabels();
  // Two clean boxes are one short of the minimum, which shows that a frame without faults can
  // still fail for too little text.
  two.pop_back();
  EXPECT_FALSE(audit(two).passed);
  const auto three = audit(threeLabels());
  EXPECT_EQ(three.recognized, 3);
  EXPECT_TRUE(three.passed);
}

TEST(VistrelVisionOCRAuditor, OverlapClipAndLeakRules) {
  struct Case {
    const char* what;
    ocr_test::RecognizedTextObservation extra;
    std::int64_t overlaps, clips;
    Texts leaks;
  };
  // Against the first label {0.1, 0.8, 0.2, 0.05} (area 0.01): a copy shifted right by d shares
  // 0.05 (0.2 - d) of 0.05 (0.2 + d), a share r for d = 0.2 (1 - r) / (1 + r).
  const auto shift = [](double r) { return 0.2 * (1 - r) / (1 + r); };
  // The overlap limit lies between 3.99 % and 4.1 %. For r = 0.041 the shift is about 0.1843, so
  // the shared area is 0.05 * 0.0157 and the union 0.05 * 0.3843, a ratio of 0.041. Boxes are {x,
  // y, width, height} with y growing upwards, so the top of {0.4, 0.95, 0.1, 0.0465} is 0.9965.
  // Leaks are matched without regard to case, and their order is not that of the text: FATALERROR
  // comes first although it stands last.
  const Case cases[] = {
      {"3.99 % of the union", line("Hall", {0.1 + shift(0.0399), 0.8, 0.2, 0.05}), 0, 0, {}},
      {"4.1 % of the union", line("Hall", {0.1 + shift(0.041), 0.8, 0.2, 0.05}), 1, 0, {}},
      {"left edge at 0.003", line("Hall", {0.003, 0.3, 0.1, 0.05}), 0, 1, {}},
      {"left edge at 0.004", line("Hall", {0.004, 0.3, 0.1, 0.05}), 0, 0, {}},
      {"top past 0.996", line("Hall", {0.4, 0.95, 0.1, 0.0465}), 0, 1, {}},
      {"two leaks in one box",
       line("Metal 4 Debug build", {0.4, 0.3, 0.2, 0.05}),
       0,
       0,
       {"METAL 4 DEBUG in 'Metal 4 Debug build'", "DEBUG in 'Metal 4 Debug build'"}},
      {"engine words",
       line("vhms MTLBuffer fatalError", {0.4, 0.3, 0.2, 0.05}),
       0,
       0,
       {"FATALERROR in 'vhms MTLBuffer fatalError'", "VHMS in 'vhms MTLBuffer fatalError'",
        "MTLBUFFER in 'vhms MTLBuffer fatalError'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto observations = threeLabels();
    observations.push_back(c.extra);
    const auto result = audit(observations);
    EXPECT_EQ(result.overlaps, c.overlaps);
    EXPECT_EQ(result.clips, c.clips);
    EXPECT_EQ(result.leaks, c.leaks);
    // The three labels already meet the minimum count, so the verdict here depends on the faults
    // alone.
    EXPECT_EQ(result.passed, c.overlaps == 0 && c.clips == 0 && c.leaks.empty());
  }
}

TEST(VistrelVisionOCRAuditor, RecognitionErrorIsReportedNotTakenForAnEmptyFrame) {
  ScriptedTextRecognizer recognizer({ScriptedTextRecognizer::failure()});
  const auto result = VistrelVisionOCRAuditor::audit(recognizer, screen());
  // An empty frame and a failed recognition both fail the audit; the error field is what tells
  // them apart.
  ASSERT_TRUE(result.recognitionError);
  EXPECT_FALSE(result.passed);
  // An empty picture, passed to the overload that takes no recognizer, must give an error too.
  EXPECT_TRUE(VistrelVisionOCRAuditor::audit(RasterImage()).recognitionError);
}

// The trap label read by the real recognizer, and a clean label that must not leak.
TEST(VistrelVisionOCRAuditor, TrapIsCaughtByTheRealRecognizer) {
  EXPECT_TRUE(VistrelVisionOCRAuditor::verifySyntheticTrapCaught());
  using platform::canvas::Color;
  const RasterImage clean = drawTextLinePicture(
      960, 240, Color::rgb(0.05, 0.07, 0.12),
      {{"TORCHLIT MINIATURE DUNGEON", "AvenirNext-Bold", 42, Color::rgb(1, 1, 1), 60, 110}});
  const auto result = VistrelVisionOCRAuditor::audit(clean);
  EXPECT_FALSE(result.recognitionError);
  // At least one line has to be read, or the empty leak list would prove nothing. The verdict is
  // not checked, because one label is below the minimum of three.
  EXPECT_GE(result.recognized, 1);
  EXPECT_TRUE(result.leaks.empty());
}

}  // namespace
