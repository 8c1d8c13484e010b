#include "assetio/realism/KezVisualPhotorealismAuditorV1310.h"

#include <clocale>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assetio/image/ImageTestSupport.h"
#include "platform/foundation/Json.h"
#include "support/TempFolder.h"

namespace {

namespace auditor = KezVisualPhotorealismAuditorV1310;
using image_test::makeImage;
using image_test::solidImage;
using Rgba = std::array<std::uint8_t, 4>;
using Texts = std::vector<std::string>;

// One table row: a frame and the complete list of violations it must give. The list is compared
// whole, so order, rounding and the absence of further codes all count.
struct FrameCase {
  const char* what;
  RasterImage image;
  Texts violations;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FrameCase. Without it a failing row would be printed as raw object bytes instead of its label.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class PhotorealismFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(PhotorealismFrames, ReportsViolationsInTableOrder) {
  const FrameCase& c = GetParam();
  const auto report = auditor::auditFrame(c.image, "case");
  EXPECT_EQ(report.violations, c.violations) << c.what;
  // A frame passes exactly when its list is empty; no violation is merely a warning.
  EXPECT_EQ(report.passed, c.violations.empty());
}

// Paints the first whiteCount pixels in row order white and fills the rest with grey noise. The
// frame has 10,000 pixels, so 500 whites are exactly 5 percent and 501 are 5.01 percent. The greys
// reach about 200/255 = 0.78, below the 0.98 at which a channel counts as blown, so only the
// painted pixels add to that share.
RasterImage noiseWithWhitePixels(int whiteCount) {
  image_test::Lcg random(5);
  return makeImage(100, 100, [&](int x, int y) {
    if (y * 100 + x < whiteCount) return Rgba{255, 255, 255, 255};
    const std::uint8_t v = random.byteIn(40, 200);
    return Rgba{v, v, v, 255};
  });
}

// The solid frames isolate the rules. Grey 202 gives a luma of 202/255 = 0.792, above 0.72, yet is
// not blown. Greys 250 and 249 give 0.9804 and 0.9765: both print as 0.98, but only the first
// reaches the blown limit, which shows that the rule tests the unrounded value. Magenta has two
// full channels and is still not blown. For 501 white pixels the text reads 5.0 although the share
// is above the limit, again because rounding happens only in the text.
INSTANTIATE_TEST_SUITE_P(
    Table, PhotorealismFrames,
    testing::Values(
        FrameCase{"textured mid-tone frame", image_test::greyNoise(320, 200, 40, 200), {}},
        FrameCase{"all black",
                  solidImage(64, 48, 0, 0, 0),
                  {"CRUSHED_BLACK_OR_BLANK_FRAME_100.0PCT", "FLAT_DYNAMIC_RANGE_0.00",
                   "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}},
        FrameCase{"uniform mid grey",
                  solidImage(64, 48, 128, 128, 128),
                  {"FLAT_DYNAMIC_RANGE_0.00", "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}},
        FrameCase{"pure magenta",
                  solidImage(64, 48, 255, 0, 255),
                  {"FLAT_DYNAMIC_RANGE_0.00", "MISSING_TEXTURE_MAGENTA_SHADER_FAULT_100.0PCT",
                   "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}},
        // Every test fires on white, in the table's order rather than by severity.
        FrameCase{"all white",
                  solidImage(64, 48, 255, 255, 255),
                  {"HIGHLIGHT_BLOWOUT_100.0PCT", "OVEREXPOSED_WASHED_OUT_FRAME_LUMA_1.00",
                   "FLAT_DYNAMIC_RANGE_0.00", "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}},
        FrameCase{"bright grey 202",
                  solidImage(64, 48, 202, 202, 202),
                  {"OVEREXPOSED_WASHED_OUT_FRAME_LUMA_0.79", "FLAT_DYNAMIC_RANGE_0.00",
                   "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}},
        FrameCase{"exactly five percent blown", noiseWithWhitePixels(500), {}},
        FrameCase{"just over five percent blown", noiseWithWhitePixels(501), {"HIGHLIGHT_BLOWOUT_5.0PCT"}},
        FrameCase{"channels at 0.98 count as blown",
                  solidImage(8, 8, 250, 250, 250),
                  {"HIGHLIGHT_BLOWOUT_100.0PCT", "OVEREXPOSED_WASHED_OUT_FRAME_LUMA_0.98",
                   "FLAT_DYNAMIC_RANGE_0.00", "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}},
        FrameCase{"channels below 0.98 do not",
                  solidImage(8, 8, 249, 249, 249),
                  {"OVEREXPOSED_WASHED_OUT_FRAME_LUMA_0.98", "FLAT_DYNAMIC_RANGE_0.00",
                   "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}},
        FrameCase{"1 x 1 frame",
                  solidImage(1, 1, 90, 120, 60),
                  {"FLAT_DYNAMIC_RANGE_0.00", "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}},
        FrameCase{"empty image is measured as black",
                  RasterImage(),
                  {"CRUSHED_BLACK_OR_BLANK_FRAME_100.0PCT", "FLAT_DYNAMIC_RANGE_0.00",
                   "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0000"}}));

// Calls the rules without an image, so the values can sit exactly on the limits, which is hard to
// arrange with pixels. The first report mixes firing and quiet fields: 0.0634 becomes 6.3 percent,
// 0.7912 becomes 0.79 and 0.01234 becomes 0.0123, while the black share of 0.1 and the range of
// 0.5 stay silent.
TEST(PhotorealismViolations, FormatTheWorkedExamples) {
  KezPhotorealismFrameReportV1310 measured;
  measured.blownOutWhiteFraction = 0.0634;
  measured.meanLuminance = 0.7912;
  measured.crushedBlackFraction = 0.1;
  measured.dynamicRangeP95MinusP05 = 0.5;
  measured.missingTextureMagentaFraction = 0.0;
  measured.microTextureGradientScore = 0.01234;
  EXPECT_EQ(auditor::violationsFor(measured),
            (Texts{"HIGHLIGHT_BLOWOUT_6.3PCT", "OVEREXPOSED_WASHED_OUT_FRAME_LUMA_0.79",
                   "FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0123"}));

  // Starting afresh also drops the blown share of 0.0634, which would fire again. Every limit is
  // strict, so a value equal to it raises nothing.
  measured = {};
  measured.crushedBlackFraction = 0.8;            // not above 0.8
  measured.dynamicRangeP95MinusP05 = 0.24;        // not below 0.24
  measured.missingTextureMagentaFraction = 0.02;  // not above 0.02
  measured.microTextureGradientScore = 0.022;     // not below 0.022
  measured.meanLuminance = 0.72;                  // not above 0.72
  EXPECT_EQ(auditor::violationsFor(measured), Texts{});

  // The other fields keep their limit values from above, so just these two rules can fire. 0.8125
  // is exact in binary, which makes 81.25 a true tie; it is rounded to the even digit, 81.2. 3.125
  // is no tie at one decimal and becomes 3.1.
  measured.crushedBlackFraction = 0.8125;
  measured.missingTextureMagentaFraction = 0.03125;
  EXPECT_EQ(auditor::violationsFor(measured),
            (Texts{"CRUSHED_BLACK_OR_BLANK_FRAME_81.2PCT", "MISSING_TEXTURE_MAGENTA_SHADER_FAULT_3.1PCT"}));
}

TEST(PhotorealismAuditor, MeasuresAGreyRampAsWorkedOutByHand) {
  // Grey value x in column x: every value appears 100 times among 25,600 samples (stride 1).
  const RasterImage ramp = makeImage(256, 100, [](int x, int) {
    const auto v = static_cast<std::uint8_t>(x);
    return Rgba{v, v, v, 255};
  });
  const auto report = auditor::auditFrame(ramp, "ramp");
  EXPECT_NEAR(report.meanLuminance, 0.5, 1e-12);
  // Sorted positions 1279 and 24319 hold the values 12 and 243.
  EXPECT_NEAR(report.dynamicRangeP95MinusP05, 231.0 / 255.0, 1e-12);
  // Neighbours two columns apart differ by 2/255: gx = 4 * 2/255, gy = 0, scaled by 0.25.
  EXPECT_NEAR(report.microTextureGradientScore, 2.0 / 255.0, 1e-12);
  EXPECT_DOUBLE_EQ(report.blownOutWhiteFraction, 6.0 / 256.0);  // values 250..255
  // Value 3 is 0.0118 and still counts as crushed; value 4 is 0.0157 and does not, so the cutoff
  // lies between them.
  EXPECT_DOUBLE_EQ(report.crushedBlackFraction, 4.0 / 256.0);   // values 0..3
  EXPECT_EQ(report.meanColorSaturation, 0.0);
  EXPECT_EQ(report.violations, (Texts{"FLAT_UNTEXTURED_POLYGONS_GRADIENT_0.0078"}));
  EXPECT_EQ(report.imageName, "ramp");
  EXPECT_EQ(report.width, 256);
  EXPECT_EQ(report.height, 100);
}

// Uses single-channel colours because each one exposes its own luma weight: 0.2126 for red and
// 0.0722 for blue. Swapped channels would therefore change the result, which a grey frame could
// not reveal.
TEST(PhotorealismAuditor, MeasuresSaturationAndChannelOrder) {
  const auto red = auditor::auditFrame(solidImage(10, 10, 255, 0, 0), "red");
  EXPECT_NEAR(red.meanLuminance, 0.2126, 1e-12);
  EXPECT_DOUBLE_EQ(red.meanColorSaturation, 1.0);
  // The same bytes read as BGRA are blue.
  const RasterImage blueBytes = makeImage(
      10, 10,
      [](int, int) {
        return Rgba{255, 0, 0, 255};
      },
      RasterPixelFormat::bgra8, RasterAlpha::ignored);
  EXPECT_NEAR(auditor::auditFrame(blueBytes, "blue").meanLuminance, 0.0722, 1e-12);
  // The largest channel is 255 and the smallest 128, so the saturation is (255 - 128)/255 =
  // 127/255.
  const auto pink = auditor::auditFrame(solidImage(10, 10, 255, 128, 128), "pink");
  EXPECT_NEAR(pink.meanColorSaturation, 127.0 / 255.0, 1e-12);
  // Near-black pixels (max channel at most 0.001) add no saturation.
  EXPECT_EQ(auditor::auditFrame(solidImage(4, 4, 0, 0, 0), "black").meanColorSaturation, 0.0);
}

TEST(PhotorealismAuditor, MeasuresTranslucencyAsDrawnOverBlack) {
  // White at alpha 0 lands as black; the renderer's fourth byte is ignored.
  const RasterImage clear = makeImage(
      20, 20,
      [](int, int) {
        return Rgba{255, 255, 255, 0};
      },
      RasterPixelFormat::rgba8, RasterAlpha::straight);
  EXPECT_DOUBLE_EQ(auditor::auditFrame(clear, "clear").crushedBlackFraction, 1.0);
  const RasterImage bgrx = makeImage(
      20, 20,
      [](int, int) {
        return Rgba{255, 255, 255, 0};
      },
      RasterPixelFormat::bgra8, RasterAlpha::ignored);
  // The pixel bytes equal those of the clear frame, and white reads the same in either channel
  // order. The opposite result therefore comes from the alpha mode alone.
  EXPECT_DOUBLE_EQ(auditor::auditFrame(bgrx, "bgrx").blownOutWhiteFraction, 1.0);
}

// A frame size with the sampling step expected for it. The step is an expected value of the table,
// not an input to the auditor.
struct StrideCase {
  int width;
  int height;
  int stride;
};

void PrintTo(const StrideCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " every " << c.stride;
}

class PhotorealismSampleGrid : public testing::TestWithParam<StrideCase> {};

// White exactly on the grid's pixels and black between them, except one black grid pixel at
// (s, s): a frame sampled with the right stride is white but for that one sample, and any other
// stride would see another share of black.
TEST_P(PhotorealismSampleGrid, SamplesEverySthPixelFromTheTopLeft) {
  const StrideCase c = GetParam();
  const RasterImage lattice = makeImage(c.width, c.height, [&](int x, int y) {
    const bool onGrid = x % c.stride == 0 && y % c.stride == 0;
    const bool marked = x == c.stride && y == c.stride;
    // The black mark at (s, s) gives the share of crushed samples a known, nonzero value. Without
    // it a correct run would report zero black and could not confirm how many samples were taken.
    const std::uint8_t v = onGrid && !marked ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
  const auto report = auditor::auditFrame(lattice, "lattice");
  // Integer division drops a partial step at the right and bottom. For 719 x 720 with step 2 the
  // grid has 359 columns and 360 rows: column 718 is a multiple of 2 but is not sampled. That
  // makes 129,240 samples, one of them black.
  const double samples = static_cast<double>(c.height / c.stride) * static_cast<double>(c.width / c.stride);
  EXPECT_DOUBLE_EQ(report.crushedBlackFraction, 1.0 / samples) << c.width << "x" << c.height;
  EXPECT_DOUBLE_EQ(report.blownOutWhiteFraction, (samples - 1.0) / samples);
}

// The rows surround the points where the step changes. A shorter side of 719 gives 2 and one of
// 720 gives 3, whichever side it is, and a shorter side of 239 still gives 1 rather than 0.
INSTANTIATE_TEST_SUITE_P(Table, PhotorealismSampleGrid,
                         testing::Values(StrideCase{1920, 1080, 4}, StrideCase{480, 480, 2},
                                         StrideCase{719, 720, 2}, StrideCase{720, 1000, 3},
                                         StrideCase{480, 240, 1}, StrideCase{239, 600, 1}));

// 1080/4 = 270 rows end at 269 * 4 = 1076, and 1920/4 = 480 columns end at 479 * 4 = 1916. The
// reported width and height remain those of the full frame, not of the grid.
TEST(PhotorealismAuditor, A1080pFrameIsSampledOnA270By480Grid) {
  // With s = 4 the grid's last row is y = 1076 and its last column x = 1916: white only beyond
  // them is never sampled.
  const RasterImage frame = makeImage(1920, 1080, [](int x, int y) {
    const std::uint8_t v = (x > 1916 || y > 1076) ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
  const auto report = auditor::auditFrame(frame, "edge");
  EXPECT_EQ(report.blownOutWhiteFraction, 0.0);
  EXPECT_EQ(report.width, 1920);
  EXPECT_EQ(report.height, 1080);
}

TEST(PhotorealismAuditor, PaddedRowsDoNotChangeTheReport) {
  const RasterImage tight = image_test::greyNoise(30, 20, 0, 255);
  // Each row holds 120 pixel bytes and 12 bytes of padding, 132 in all. The padding keeps its 0xFF
  // fill, so code that walked the buffer without the stride would read white pixels and shift
  // every later row.
  const std::int64_t stride = 30 * 4 + 12;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * 20, 0xFF);
  for (int y = 0; y < 20; ++y) {
    std::copy(tight.row(y).begin(), tight.row(y).end(), bytes.begin() + y * stride);
  }
  const auto padded =
      RasterImage::fromBytes(30, 20, stride, RasterPixelFormat::rgba8, RasterAlpha::straight, bytes);
  ASSERT_TRUE(padded);
  // Both audits get the same name because the reports are compared as a whole.
  EXPECT_EQ(auditor::auditFrame(*padded, "x"), auditor::auditFrame(tight, "x"));
}

TEST(PhotorealismAuditor, ViolationTextsIgnoreTheProcessLocale) {
  // The string must be copied at once: the pointer setlocale returns may be overwritten by the
  // next call, and the old name is needed for the restore.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  // A failed setlocale changes nothing, so skipping here needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  const auto report = auditor::auditFrame(solidImage(8, 8, 202, 202, 202), "grey");
  // The locale is process-wide, so it is put back before the check. In the German locale a
  // printf-style format would have written 0,79 with a comma.
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(report.violations.front(), "OVEREXPOSED_WASHED_OUT_FRAME_LUMA_0.79");
}

TEST(PhotorealismAuditor, AuditsPngFilesByTheirLastPathComponent) {
  test_support::TempFolder folder;
  const RasterImage frame = image_test::greyNoise(300, 260, 20, 230);
  const auto path = folder.path() / "shots" / "screenshot_03.png";
  // The nested folder makes sure that the reported name is only the last component, not a path
  // relative to the folder.
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(writePngImage(path, frame).ok());
  const auto report = auditor::auditPNG(path);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->imageName, "screenshot_03.png");
  auto expected = auditor::auditFrame(frame, "screenshot_03.png");
  EXPECT_EQ(*report, expected);

  // These streams are temporaries that close at the end of their statements, so the contents are
  // on disk before the audits read them. Text, an empty file, a missing file and a folder must
  // each give an empty result.
  std::ofstream(folder.path() / "notes.png") << "not an image";
  std::ofstream(folder.path() / "empty.png");
  EXPECT_FALSE(auditor::auditPNG(folder.path() / "notes.png").has_value());
  EXPECT_FALSE(auditor::auditPNG(folder.path() / "empty.png").has_value());
  EXPECT_FALSE(auditor::auditPNG(folder.path() / "missing.png").has_value());
  EXPECT_FALSE(auditor::auditPNG(folder.path()).has_value());
}

TEST(PhotorealismFrameReport, EncodesInFieldOrderAndDecodesBack) {
  const auto report = auditor::auditFrame(solidImage(4, 4, 255, 0, 255), "magenta.png");
  const auto text = platform::json::encodeCompact(toJson(report));
  ASSERT_TRUE(text.has_value());
  // Parsed as ordered_json because the plain nlohmann::json type sorts its keys, which would hide
  // the order in which the encoder wrote them.
  const auto parsed = nlohmann::ordered_json::parse(*text);
  std::vector<std::string> keys;
  for (const auto& item : parsed.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (Texts{"imageName", "width", "height", "meanLuminance", "dynamicRangeP95MinusP05",
                         "blownOutWhiteFraction", "crushedBlackFraction", "missingTextureMagentaFraction",
                         "microTextureGradientScore", "meanColorSaturation", "violations", "passed"}));
  const auto decoded = decodePhotorealismFrameReport(platform::json::parse(*text).value());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), report);

  auto broken = platform::json::parse(*text).value();
  // One wrong element is enough to refuse the whole record, and the error has to name the field.
  // Once the key is erased, the record is refused again: a missing list is not read as an empty
  // one.
  broken["violations"] = nlohmann::json::array({"A", 3});
  const auto refused = decodePhotorealismFrameReport(broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("violations"), std::string::npos);
  broken.erase("violations");
  EXPECT_FALSE(decodePhotorealismFrameReport(broken).ok());
}

}  // namespace
