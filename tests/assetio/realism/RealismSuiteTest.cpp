// The universal realism suite's scoring, run over real PNG files with the real recognizer and the
// real trap self-tests.

#include "assetio/realism/KezUniversalRealismTestSuiteV1310.h"

#include <gtest/gtest.h>

#include "assetio/image/ImageTestSupport.h"
#include "assetio/image/TextLinePicture.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "support/ScriptedTextRecognizer.h"
#include "support/TempFolder.h"

namespace {

namespace suite = KezUniversalRealismTestSuiteV1310;
using Paths = std::vector<std::filesystem::path>;

// Draws a checkerboard of 40 x 30 blocks with base 30 or 190 and adds a fine pattern of 0 to 22.
// At (40, 0) the base is 190 and the pattern 280 % 23 = 4, so v is 194 and the pixel is (194, 164,
// 116). The shift moves the block edges left while the fine pattern stays in place, which yields
// related but different frames.
RasterImage sceneFrame(int shift = 0) {
  return image_test::makeImage(320, 180, [shift](int x, int y) {
    const int base = ((x + shift) / 40 + y / 30) % 2 ? 190 : 30;
    const std::uint8_t v = static_cast<std::uint8_t>(base + ((x * 7 + y * 13) % 23));
    return std::array<std::uint8_t, 4>{v, static_cast<std::uint8_t>(v * 0.85),
                                       static_cast<std::uint8_t>(v * 0.6), 255};
  });
}

// Writes three inputs before each test: a frame that passes, a caption cut by the left edge, and
// text under a PNG name that cannot be decoded. GoogleTest builds a new fixture per test, so the
// tests share no files.
class RealismSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test scores a half-written
    // set of inputs.
    ASSERT_TRUE(writePngImage(clean(), sceneFrame()));
    using platform::canvas::Color;
    // A caption running into the left edge, clean otherwise.
    const RasterImage edge =
        drawTextLinePicture(720, 200, Color::rgb(0.08, 0.09, 0.12),
                            {{"EDGE OF THE WORLD", "HelveticaNeue-Bold", 40, Color::rgb(1, 1, 1), -2, 140}});
    ASSERT_TRUE(writePngImage(edgeCaption(), edge));
    ASSERT_TRUE(platform::writeFileAtomically(folder / "broken.png", std::string_view("PNG? no")));
  }

  std::filesystem::path clean() const { return folder / "clean.png"; }
  std::filesystem::path edgeCaption() const { return folder / "edge.png"; }
  std::filesystem::path broken() const { return folder / "broken.png"; }

  // Fixes the title, which the JSON test looks for, and the empty second argument. Leaving out the
  // triple or the output path means no temporal audit and no report file.
  KezUniversalRealismSuiteReportV1310 run(const Paths& ocr, const Paths& photo,
                                          const std::optional<suite::TemporalFrames>& triple = std::nullopt,
                                          const std::optional<std::filesystem::path>& out = std::nullopt) {
    return suite::runFullSuite("GLOAMHOLD", {}, ocr, photo, triple, out);
  }

  test_support::TempFolder folder;
};

TEST_F(RealismSuite, EverythingPassingScores100AndTheJsonHasNoTemporalKey) {
  const auto report = run({clean()}, {clean()}, std::nullopt, folder / "suite.json");
  EXPECT_EQ(report.harnessVersion, "VornhollowKez-RealismHarness-v1310.0");
  EXPECT_TRUE(report.anatomicalReport.passed);
  EXPECT_TRUE(report.selfTestTrapsPassed);
  ASSERT_EQ(report.ocrReports.size(), 1u);
  ASSERT_EQ(report.frameReports.size(), 1u);
  EXPECT_EQ(report.ocrReports[0].imageName, "clean.png");
  EXPECT_EQ(report.realismScore100, 100);
  EXPECT_TRUE(report.passedAllRealismGates);
  EXPECT_FALSE(report.reportWriteError);
  const auto text = platform::readTextFile(folder / "suite.json", 16 << 20);
  ASSERT_TRUE(text);
  // Searches the raw text because the key has to be absent altogether; a null value under it would
  // also be wrong.
  EXPECT_EQ(text.value().find("temporalReport"), std::string::npos);
  const auto parsed = platform::json::parse(text.value());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed.value()["realismScore100"], 100);
  EXPECT_EQ(parsed.value()["gameTitle"], "GLOAMHOLD");
  const auto decoded = decodeUniversalRealismSuiteReport(parsed.value());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded.value(), report);
}

TEST_F(RealismSuite, ReportWithATemporalTripleRoundTripsThroughJson) {
  const auto report =
      run({clean()}, {clean()}, suite::TemporalFrames{sceneFrame(0), sceneFrame(6), sceneFrame(12)},
          folder / "with-triple.json");
  const auto parsed =
      platform::json::parse(platform::readTextFile(folder / "with-triple.json", 16 << 20).value());
  ASSERT_TRUE(parsed);
  const auto decoded = decodeUniversalRealismSuiteReport(parsed.value());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded.value(), report);
  // Works on a copy so that one required key can be removed. The decoder must refuse the record
  // rather than assume a value for the missing flag.
  nlohmann::json missing = parsed.value();
  missing.erase("selfTestTrapsPassed");
  EXPECT_FALSE(decodeUniversalRealismSuiteReport(missing));
}

// Each row breaks at most one gate, so the score shows its price: 25 points for text, 20 for
// photorealism and 15 for the temporal triple. A gate is paid for once, however many of its images
// pass. The two edge rows use the same files in swapped order, so only the position explains 100
// against 75.
TEST_F(RealismSuite, GatesCostTheirPoints) {
  struct Case {
    const char* what;
    Paths ocr, photo;
    bool failingTriple;
    std::int64_t score;
  };
  const Case cases[] = {
      {"no OCR images", {}, {clean()}, false, 75},
      {"no photorealism images", {clean()}, {}, false, 80},
      {"a failing temporal triple", {clean()}, {clean()}, true, 85},
      // An unreadable file is a failed audit, not a skipped one.
      {"an unreadable OCR image", {clean(), broken()}, {clean()}, false, 75},
      {"an unreadable photorealism image", {clean()}, {broken(), clean()}, false, 80},
      // The first OCR image is strict about edges, the others allow signs at the world's edge.
      {"edge caption second", {clean(), edgeCaption()}, {clean()}, false, 100},
      {"edge caption first", {edgeCaption(), clean()}, {clean()}, false, 75},
  };
  const RasterImage still = sceneFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<suite::TemporalFrames> triple;
    // Three identical frames have no change between them, which the temporal audit reports as
    // frozen. In the other rows the triple stays empty and costs nothing.
    if (c.failingTriple) triple = suite::TemporalFrames{still, still, still};
    const auto report = run(c.ocr, c.photo, triple);
    EXPECT_EQ(report.realismScore100, c.score);
    // Passing all gates and scoring 100 must coincide, so no lost point can go with a pass.
    EXPECT_EQ(report.passedAllRealismGates, c.score == 100);
    EXPECT_EQ(report.ocrReports.size(), c.ocr.size());
    EXPECT_EQ(report.frameReports.size(), c.photo.size());
    EXPECT_EQ(report.temporalReport.has_value(), c.failingTriple);
  }
  // The broken file is second in one list and first in the other: reports keep the order of their
  // inputs, with an entry for a file that could not be read.
  const auto unreadable = run({clean(), broken()}, {broken()});
  EXPECT_EQ(unreadable.ocrReports[1].imageName, "broken.png");
  EXPECT_TRUE(unreadable.ocrReports[1].recognitionError);
  EXPECT_FALSE(unreadable.ocrReports[1].passed);
  EXPECT_EQ(unreadable.frameReports[0].violations, std::vector<std::string>{"UNREADABLE_IMAGE_FILE"});
}

// With the recogniser given to the suite, the OCR trap is read first (accurate, then fast when
// the accurate pass found nothing), then each OCR image: a recogniser that no longer sees the
// trap's defects costs the trap gate alone.
TEST_F(RealismSuite, OnlyTheTrapsFailingScores90) {
  using ocr_test::line;
  using ocr_test::ScriptedTextRecognizer;
  const auto cleanHud = ScriptedTextRecognizer::read(
      {line("Brass Keep", {0.05, 0.85, 0.2, 0.05}), line("Rune Shrine", {0.75, 0.85, 0.2, 0.05})});
  const auto trapRead =
      ScriptedTextRecognizer::read({line("INTERNAL METAL 4 DEBUG TODO", {0.04, 0.6, 0.7, 0.12})});
  struct Case {
    const char* what;
    std::vector<ScriptedTextRecognizer::Answer> answers;
    bool trapsCaught;
    std::int64_t score;
  };
  const Case cases[] = {
      {"the trap's jargon read", {trapRead, cleanHud}, true, 100},
      {"the trap unread",
       {ScriptedTextRecognizer::read({}), ScriptedTextRecognizer::read({}), cleanHud},
       false,
       90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTextRecognizer recognizer(c.answers);
    const auto report =
        suite::runFullSuite(recognizer, "GLOAMHOLD", {}, {clean()}, {clean()}, std::nullopt, std::nullopt);
    EXPECT_EQ(report.selfTestTrapsPassed, c.trapsCaught);
    EXPECT_TRUE(report.anatomicalReport.passed);
    ASSERT_EQ(report.ocrReports.size(), 1u);
    EXPECT_TRUE(report.ocrReports[0].passed);
    EXPECT_EQ(report.ocrReports[0].recognizedStrings,
              (std::vector<std::string>{"Brass Keep", "Rune Shrine"}));
    EXPECT_EQ(report.realismScore100, c.score);
    EXPECT_EQ(report.passedAllRealismGates, c.score == 100);
  }
}

// With blocks 40 pixels wide, a shift of 6 flips 6 of every 40 columns from frame to frame: enough
// to not look frozen, little enough to not look discontinuous.
TEST_F(RealismSuite, AMovingTripleKeepsItsPoints) {
  const auto report =
      run({clean()}, {clean()}, suite::TemporalFrames{sceneFrame(0), sceneFrame(6), sceneFrame(12)});
  ASSERT_TRUE(report.temporalReport);
  // The streamed front() is evaluated only when the expectation fails, so the empty list of a
  // passing report is not touched.
  EXPECT_TRUE(report.temporalReport->passed) << report.temporalReport->violations.front();
  EXPECT_EQ(report.realismScore100, 100);
}

// The parent folder is deliberately missing. The suite must neither create it nor let the write
// error lower the score or replace the report.
TEST_F(RealismSuite, AReportThatCannotBeWrittenIsStillReturnedAndSaysWhy) {
  const auto report = run({clean()}, {clean()}, std::nullopt, folder / "no-such-folder" / "suite.json");
  EXPECT_EQ(report.realismScore100, 100);
  ASSERT_TRUE(report.reportWriteError);
  EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
  // Without an output URL nothing is written and nothing goes wrong.
  const auto quiet = run({clean()}, {clean()});
  EXPECT_FALSE(quiet.reportWriteError);
}

}  // namespace
