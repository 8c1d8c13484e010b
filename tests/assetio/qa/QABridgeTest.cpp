// The live-device realism QA bridge: gates, the summary line, the files it writes into a real
// folder (and what it does when it cannot), checkpoint names that cannot leave the folder.

#include "assetio/qa/KezLiveDeviceRealismQABridgeV1340.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "assetio/image/ImageTestSupport.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "support/TempFolder.h"

namespace {

namespace bridge = KezLiveDeviceRealismQABridgeV1340;

// A photo-like frame that passes the photorealism audit and holds no text.
// The colour type in a PNG file's header: 2 is RGB, 6 is RGBA.
int pngColourType(const std::filesystem::path& path) {
  auto bytes = platform::readFile(path, 1 << 24);
  return bytes && bytes.value().size() > 25 ? bytes.value()[25] : -1;
}

// A photo-like frame that passes the photorealism audit and holds no text.
RasterImage sceneFrame(std::uint8_t tint = 0) {
  // The 320x180 frame is a checkerboard of 40x30 cells with base levels 30 and 190, plus 0 to 22
  // of fine texture, so v peaks at 212 and fits a byte. Blue peaks at 127 before the tint is
  // added; a tint above 128 would wrap around in the brightest pixels.
  return image_test::makeImage(320, 180, [tint](int x, int y) {
    const int base = (x / 40 + y / 30) % 2 ? 190 : 30;
    const std::uint8_t v = static_cast<std::uint8_t>(base + ((x * 7 + y * 13) % 23));
    return std::array<std::uint8_t, 4>{v, static_cast<std::uint8_t>(v * 0.85),
                                       static_cast<std::uint8_t>(v * 0.6 + tint), 255};
  });
}

// The two parameters feed the frame-rate and thermal gates. The other fields are fixed, which lets
// a test match the summary line literally.
KezLiveDeviceTelemetryV1340 telemetry(double fps = 60.2, std::string thermal = "nominal") {
  return {"GLOAMHOLD", "com.vornhollow.vistrel.engine", "Linux x86_64", "Debian", fps, thermal,
          168.0,       "2025-01-31T09:15:00Z"};
}

// An unreadable file and invalid JSON both come back as nullopt, so callers assert on the result
// before dereferencing it.
std::optional<nlohmann::json> readJson(const std::filesystem::path& path) {
  auto text = platform::readTextFile(path, 64 << 20);
  if (!text) return std::nullopt;
  auto parsed = platform::json::parse(text.value());
  if (!parsed) return std::nullopt;
  return parsed.value();
}

TEST(QABridge, FrameRateAndThermalGates) {
  struct Case {
    double fps;
    const char* thermal;
    bool fpsGate, thermalGate;
  };
  // The limit passed below is 45.0 and is inclusive: 45.0 passes, 44.99 fails. NaN must fail as
  // well, although a check written as fps < 45 would be false for it and let it through. Thermal
  // words are matched with their case: "fair" opens the gate, "Fair" is refused just as "unknown"
  // is.
  const Case cases[] = {{45.0, "nominal", true, true},  {44.99, "nominal", false, true},
                        {NAN, "fair", false, true},     {240.0, "Fair", true, false},
                        {60.0, "serious", true, false}, {60.0, "critical", true, false},
                        {60.0, "unknown", true, false}};
  test_support::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fps) + " " + c.thermal);
    const auto card = bridge::evaluateAndPersistLiveFrame(sceneFrame(), telemetry(c.fps, c.thermal), {},
                                                          folder.path(), 45.0);
    EXPECT_EQ(card.fpsGatePassed, c.fpsGate);
    EXPECT_EQ(card.thermalGatePassed, c.thermalGate);
    // With both image audits passing and an empty event log, the combined verdict below depends on
    // the two gates alone. A failure here leaves the whole test, so the remaining cases do not
    // run.
    ASSERT_TRUE(card.ocrReport.passed);
    ASSERT_TRUE(card.photorealReport.passed);
    EXPECT_EQ(card.passedAllLiveDeviceGates, c.fpsGate && c.thermalGate);
  }
  // This reads the state of the host running the test, so each of the four words is accepted;
  // "unknown" is not.
  const std::string word = bridge::currentThermalStateString();
  EXPECT_TRUE(word == "nominal" || word == "fair" || word == "serious" || word == "critical") << word;
}

TEST(QABridge, SummaryLineFormat) {
  KezLiveDeviceRealismScorecardV1340 card;
  // Traced into the expected line: 60.24 is shown as 60.2, the fraction 0.0042 as 0.4%, 0.0314 as
  // 0.031, and leaks is the length of the jargon list, here 1.
  card.telemetry = telemetry(60.24);
  card.photorealReport.blownOutWhiteFraction = 0.0042;
  card.photorealReport.microTextureGradientScore = 0.0314;
  card.ocrReport.overlapPairs = 2;
  card.ocrReport.forbiddenJargonLeaks = {"TODO in 'todo'"};
  card.anatomicalReport.passed = true;
  card.passedAllLiveDeviceGates = false;
  EXPECT_EQ(bridge::summaryLineFor(card),
            "[GLOAMHOLD] Linux x86_64 | 60.2 FPS (nominal) | Blowout=0.4% | Detail=0.031 | "
            "OCR(overlaps=2,leaks=1) | Anat=CLEAN -> FAIL");

  // Everything else passes but the anatomical audit does not.
  test_support::TempFolder folder;
  // Each head is plausible by itself (origin 1.2, speed 3.0, diameter 0.22). The violation comes
  // from the pair, since both belong to actor 7.
  const std::vector<KezAnatomicalEventRecordV1310> twoHeads = {{7, "severedHead", 1.2f, 3.0f, 0.22f},
                                                               {7, "severedHead", 1.2f, 3.0f, 0.22f}};
  const auto failed =
      bridge::evaluateAndPersistLiveFrame(sceneFrame(), telemetry(), twoHeads, folder.path(), 45);
  // The frame rate and both image audits are fine, which ties the failed verdict to the anatomical
  // report.
  EXPECT_TRUE(failed.ocrReport.passed && failed.photorealReport.passed && failed.fpsGatePassed);
  EXPECT_FALSE(failed.anatomicalReport.passed);
  EXPECT_TRUE(failed.summaryLine.ends_with("| Anat=FAIL -> FAIL")) << failed.summaryLine;
}

TEST(QABridge, WritesTheFramePNGAndTheScorecardBesideIt) {
  test_support::TempFolder folder;
  const auto nested = folder / "qa" / "run";
  const auto card = bridge::evaluateAndPersistLiveFrame(sceneFrame(), telemetry(), {}, nested, 45.0);
  EXPECT_TRUE(card.passedAllLiveDeviceGates) << card.summaryLine;
  EXPECT_EQ(card.ocrReport.imageName, "kez_live_device_realism_frame.png");
  EXPECT_EQ(card.photorealReport.imageName, "kez_live_device_realism_frame.png");
  const auto png = readPngImage(nested / bridge::kLiveFramePNG);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width(), 320);
  // The frame has no alpha, so neither has its PNG: colour type 2 (RGB).
  EXPECT_EQ(pngColourType(nested / bridge::kLiveFramePNG), 2);
  const auto json = readJson(nested / bridge::kLiveReportJSON);
  ASSERT_TRUE(json);
  const auto decoded = decodeLiveDeviceRealismScorecard(*json);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded.value(), card);
  // Sorted keys, pretty-printed.
  const auto text = platform::readTextFile(nested / bridge::kLiveReportJSON, 1 << 20);
  EXPECT_LT(text.value().find("\"anatomicalReport\""), text.value().find("\"fpsGatePassed\""));
  EXPECT_NE(text.value().find("\n  \""), std::string::npos);
}

TEST(QABridge, AReportThatCannotBeEncodedTakesTheStaleOneAway) {
  test_support::TempFolder folder;
  bridge::evaluateAndPersistLiveFrame(sceneFrame(), telemetry(), {}, folder.path(), 45.0);
  // Without this precondition the absence check further down would also hold if no report had ever
  // been written.
  ASSERT_TRUE(std::filesystem::exists(folder / bridge::kLiveReportJSON));
  // A non-finite frame rate cannot be written as JSON: the earlier run's verdict must not stay
  // beside the new frame.
  const auto card =
      bridge::evaluateAndPersistLiveFrame(sceneFrame(40), telemetry(INFINITY), {}, folder.path(), 45.0);
  // Infinity is above 45, so the gate opens, unlike for NaN. The report is dropped because it
  // cannot be encoded, not because the run failed.
  EXPECT_TRUE(card.fpsGatePassed);
  EXPECT_FALSE(std::filesystem::exists(folder / bridge::kLiveReportJSON));
  EXPECT_TRUE(std::filesystem::exists(folder / bridge::kLiveFramePNG));
}

TEST(QABridge, AFrameThatCannotBeWrittenLeavesNoStalePNG) {
  test_support::TempFolder folder;
  bridge::evaluateAndPersistLiveFrame(sceneFrame(), telemetry(), {}, folder.path(), 45.0);
  ASSERT_TRUE(std::filesystem::exists(folder / bridge::kLiveFramePNG));
  // An empty image cannot be encoded; it is still audited and its report written.
  const auto card = bridge::evaluateAndPersistLiveFrame(RasterImage(), telemetry(), {}, folder.path(), 45.0);
  // The reverse of the previous test: here the picture fails and the telemetry is fine, so the old
  // PNG goes while the report stays.
  EXPECT_FALSE(card.passedAllLiveDeviceGates);
  EXPECT_FALSE(std::filesystem::exists(folder / bridge::kLiveFramePNG));
  EXPECT_TRUE(std::filesystem::exists(folder / bridge::kLiveReportJSON));
}

TEST(QABridge, NoFolderGivenMeansTheDocumentsQAFolder) {
  test_support::TempFolder home;
  const char* old = std::getenv("XDG_DOCUMENTS_DIR");
  // Copied before setenv, which may invalidate the pointer from getenv. After this line, old
  // serves just to tell whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DOCUMENTS_DIR", (home / "Docs").c_str(), 1);
  const auto folder = bridge::qaDirectoryURL();
  EXPECT_EQ(folder, home / "Docs" / "VornhollowRealismQA");
  // Asking for the path also creates the folder; no frame has been evaluated yet.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  bridge::evaluateAndPersistLiveFrame(sceneFrame(), telemetry(), {}, std::nullopt, 45.0);
  EXPECT_TRUE(std::filesystem::exists(folder / bridge::kLiveReportJSON));
  // Put the environment back for later tests in this process, keeping an unset variable distinct
  // from an empty one. The checks above are EXPECTs, so a failed one still reaches this step.
  if (old) {
    ::setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }
}

TEST(QABridge, CheckpointFileNamesStayInsideTheFolder) {
  struct Case {
    std::int64_t index;
    std::string name;
    const char* file;
  };
  // Slashes, backslashes, spaces and NUL each become "_", and so does each pair of dots, while a
  // single dot stays. "../../" thus gives four underscores after the separator, and "..." gives
  // "_.". The NUL case needs its explicit length of 8, or the string would end at "nul".
  const Case cases[] = {
      {3, "boss arena gate", "kez_live_ckpt_3_boss_arena_gate.png"},
      {1, "../../etc/passwd", "kez_live_ckpt_1_____etc_passwd.png"},
      {2, "a\\b/c", "kez_live_ckpt_2_a_b_c.png"},
      {4, std::string("nul\0here", 8), "kez_live_ckpt_4_nul_here.png"},
      {5, "v1.2...final", "kez_live_ckpt_5_v1.2_.final.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge::checkpointPNGFilename(c.index, c.name), c.file);
  }
}

TEST(QABridge, CheckpointSetNeedsFivePassingCheckpoints) {
  test_support::TempFolder folder;
  std::vector<bridge::Checkpoint> checkpoints;
  for (const char* name : {"entry hall", "first door", "boss arena gate", "shrine", "../escape"}) {
    checkpoints.push_back({name, sceneFrame(static_cast<std::uint8_t>(checkpoints.size() * 5))});
  }
  const std::vector<bridge::Checkpoint> four(checkpoints.begin(), checkpoints.begin() + 4);
  const auto fourReport =
      bridge::evaluateAndPersistMultiCheckpointSuite(four, telemetry(), {}, folder.path(), 45);
  EXPECT_EQ(fourReport.passedCount, 4);
  EXPECT_FALSE(fourReport.allCheckpointsPassed);

  const auto report =
      bridge::evaluateAndPersistMultiCheckpointSuite(checkpoints, telemetry(), {}, folder.path(), 45);
  EXPECT_EQ(report.totalCount, 5);
  EXPECT_EQ(report.passedCount, 5);
  EXPECT_TRUE(report.allCheckpointsPassed);
  ASSERT_EQ(report.checkpoints.size(), 5u);
  EXPECT_EQ(report.checkpoints[2].checkpointName, "boss arena gate");
  EXPECT_EQ(report.checkpoints[2].pngFilename, "kez_live_ckpt_3_boss_arena_gate.png");
  EXPECT_EQ(report.checkpoints[4].pngFilename, "kez_live_ckpt_5___escape.png");
  for (const auto& c : report.checkpoints) {
    EXPECT_TRUE(std::filesystem::exists(folder / c.pngFilename)) << c.pngFilename;
    EXPECT_EQ(pngColourType(folder / c.pngFilename), 2) << c.pngFilename;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / "escape.png"));
  const auto json = readJson(folder / bridge::kCheckpointReportJSON);
  ASSERT_TRUE(json);
  EXPECT_EQ(decodeMultiCheckpointRealismReport(*json).value(), report);

  // A checkpoint whose PNG cannot be written is not named as written.
  std::vector<bridge::Checkpoint> broken = checkpoints;
  broken[1].cgImage = RasterImage();
  const auto withBroken =
      bridge::evaluateAndPersistMultiCheckpointSuite(broken, telemetry(), {}, folder.path(), 45);
  EXPECT_EQ(withBroken.checkpoints[1].pngFilename, "");
  EXPECT_FALSE(withBroken.checkpoints[1].passed);
  EXPECT_FALSE(std::filesystem::exists(folder / "kez_live_ckpt_2_first_door.png"));

  const auto empty = bridge::evaluateAndPersistMultiCheckpointSuite({}, telemetry(), {}, folder.path(), 45);
  EXPECT_EQ(empty.totalCount, 0);
  EXPECT_EQ(empty.passedCount, 0);
  EXPECT_TRUE(empty.checkpoints.empty());
  EXPECT_FALSE(empty.allCheckpointsPassed);
  const auto emptyJson = readJson(folder / bridge::kCheckpointReportJSON);
  ASSERT_TRUE(emptyJson);
  EXPECT_EQ((*emptyJson)["totalCount"], 0);
}

}  // namespace
