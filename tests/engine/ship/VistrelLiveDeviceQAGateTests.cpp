// The live-device QA run: the frame-time order statistic and the frame-rate rule, and whole runs
// on the real renderer with the real world (its files, record and summary line).

#include "engine/ship/VistrelLiveDeviceQAGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "../render/RenderTestSupport.h"
#include "assetio/qa/KezLiveDeviceRealismQABridgeV1340.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "support/TempFolder.h"

namespace {

namespace gate = VistrelLiveDeviceQAGate;

// The cases expect zero and NaN samples to be dropped, the rest ordered, and the sample at index n
// / 2 taken: {4, 10, 5, 20} becomes 4, 5, 10, 20, index 2 gives 10 ms, and 1000 / 10 is 100 fps.
// With no usable sample the live time steps in, where 4 ms is accepted and 0.8 ms is not. The rate
// is capped at 240, so 4 ms gives 240 and not 250.
TEST(LiveDeviceQAGate, FrameTimeIsTheUpperMiddleSampleAndTheLiveTimeIsTheFallback) {
  struct Case {
    const char* what;
    std::vector<double> samples;
    double live;
    std::optional<double> frameTime;
    double fps;
  };
  // One slow frame among 24 tells the middle sample from the mean: the mean would be (23 * 16 +
  // 200) / 24, about 23.7 ms or 42 fps, while the sample at index 12 is still 16 ms.
  std::vector<double> mostly16(23, 16.0);
  mostly16.push_back(200.0);
  const Case cases[] = {
      {"23 x 16 ms and one 200 ms", mostly16, 0, 16.0, 62.5},
      {"an even count takes the upper middle", {4, 10, 5, 20}, 0, 10.0, 100.0},
      {"zero samples do not count", {0, 0, 8, 0}, 0, 8.0, 125.0},
      {"a live frame time of 4 ms", {0, 0}, 4.0, 4.0, 240.0},
      {"a middle sample below 0.5 ms", {0.3, 0.2, 0.4}, 0, 0.3, 240.0},
      // No measurement at all is not the fastest machine: it fails the gate.
      {"no sample and a live frame time below 1 ms", {0, 0}, 0.8, std::nullopt, 0.0},
      {"nothing measured", {}, 0, std::nullopt, 0.0},
      {"a NaN sample", {NAN, 20.0}, 0, 20.0, 50.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The optional goes into measuredFPS as it is, so an empty frame time has to come out as 0 fps
    // rather than as the 240 cap.
    const auto frameTime = gate::frameTimeMs(c.samples, c.live);
    EXPECT_EQ(frameTime, c.frameTime);
    EXPECT_DOUBLE_EQ(gate::measuredFPS(frameTime), c.fps);
  }
}

std::string readAll(std::FILE* file) {
  // The run leaves the stream positioned after what it wrote, so reading has to start with a
  // rewind.
  std::rewind(file);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) text += buffer;
  return text;
}

// A whole run over the real opening match: 24 stepped frames, the HUD composite, the audit, the
// files and the one summary line.
TEST(LiveDeviceQAGate, RunOverTheRealWorldWritesTheFrameAndTheReportAndPrintsOneLine) {
  RENDERTEST_REQUIRE_GPU();
  if (!rendertest::dungeonGpu().vault) GTEST_SKIP() << "the vault builder has not generated the game's vault";
  auto world = std::make_shared<GloamholdWorld>(0, 0xE4BE20267711ull);
  world->convergeCameraImmediately();
  auto renderer =
      VistrelMetal4Renderer::make(rendertest::dungeonGpu().device, world, rendertest::dungeonGpu().vault);
  ASSERT_NE(renderer, nullptr);
  // The clock is read before the run because the world may already have time on it; the later
  // check is on the difference, 24 / 60 = 0.4 s.
  const float before = world->elapsedSeconds();

  test_support::TempFolder folder;
  // A temporary stream stands in for the console, so the printed text can be compared exactly.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  gate::Options options;
  options.outputDirectory = folder.path();
  options.summaryOut = out;
  // A fixed wall clock makes the capture time in the telemetry a known string.
  options.wallSeconds = 1738314900.0;  // 2025-01-31T09:15:00Z
  const auto scorecard = gate::run(*world, *renderer, options);
  ASSERT_TRUE(scorecard);
  // The text has to be read before fclose, because closing a tmpfile stream deletes it.
  const std::string printed = readAll(out);
  std::fclose(out);

  // The world is left 24 steps on.
  EXPECT_NEAR(world->elapsedSeconds() - before, 24.0f / 60.0f, 1e-3);
  const KezLiveDeviceTelemetryV1340& t = scorecard->telemetry;
  EXPECT_EQ(t.gameTitle, "GLOAMHOLD");
  EXPECT_EQ(t.bundleID, "com.vornhollow.vistrel.engine");
  // rfind with start position 0 can match at the front and nowhere else, so a result of 0 means
  // "starts with".
  EXPECT_EQ(t.deviceModel.rfind("Linux ", 0), 0u) << t.deviceModel;
  EXPECT_NE(t.osVersion.find("Linux"), std::string::npos);
  EXPECT_GT(t.measuredFPS, 0.0);
  EXPECT_LE(t.measuredFPS, 240.0);
  EXPECT_GT(t.physicalFootprintMB, 1.0);
  EXPECT_EQ(t.capturedAtISO, "2025-01-31T09:15:00Z");
  // Equality over the whole stream also rules out any second line or stray output.
  EXPECT_EQ(printed, "LIVE_DEVICE_QA_SUMMARY: " + scorecard->summaryLine + "\n");
  EXPECT_EQ(scorecard->summaryLine.rfind("[GLOAMHOLD] " + t.deviceModel + " | ", 0), 0u)
      << scorecard->summaryLine;
  // The HUD is in the audited frame: the critic read its texts.
  EXPECT_GE(scorecard->ocrReport.recognizedCount, 3);
  EXPECT_TRUE(scorecard->photorealReport.passed) << scorecard->summaryLine;

  std::printf("%s", printed.c_str());
  for (const auto& line : scorecard->ocrReport.recognizedStrings) std::printf("  read: %s\n", line.c_str());
  // The temporary folder goes away with the test, so the frame is copied to the artifacts for a
  // person to look at. Without overwrite_existing a second run would throw on the copy left by the
  // first.
  std::filesystem::copy_file(folder / KezLiveDeviceRealismQABridgeV1340::kLiveFramePNG,
                             rendertest::artifactPath("live_device_qa_frame.png"),
                             std::filesystem::copy_options::overwrite_existing);
  const auto png = readPngImage(folder / KezLiveDeviceRealismQABridgeV1340::kLiveFramePNG);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width(), 2266);
  EXPECT_EQ(png->height(), 1488);
  const auto text =
      platform::readTextFile(folder / KezLiveDeviceRealismQABridgeV1340::kLiveReportJSON, 16 << 20);
  ASSERT_TRUE(text);
  // Decoding the report and comparing it with the returned scorecard shows that the file loses no
  // compared field on its way through JSON.
  const auto decoded = decodeLiveDeviceRealismScorecard(platform::json::parse(text.value()).value());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded.value(), *scorecard);
}

// A world without an English title is reported under the fallback title.
TEST(LiveDeviceQAGate, AWorldWithoutAnEnglishTitle) {
  RENDERTEST_REQUIRE_GPU();
  auto world = rendertest::tableWorld();
  // The world does have a title, just not an English one, so this shows that the fallback wins
  // over a title in another language.
  world->titles = {{VistrelLanguage::spanish, "MUNDO"}};
  auto renderer =
      VistrelMetal4Renderer::make(rendertest::sharedGpu().device, world, rendertest::sharedGpu().vault);
  ASSERT_NE(renderer, nullptr);
  test_support::TempFolder folder;
  gate::Options options;
  options.outputDirectory = folder.path();
  // With a null stream the run must still succeed; the summary line is then checked on the
  // scorecard instead of in printed text.
  options.summaryOut = nullptr;
  const auto scorecard = gate::run(*world, *renderer, options);
  ASSERT_TRUE(scorecard);
  EXPECT_EQ(scorecard->telemetry.gameTitle, "Vornhollow Game");
  EXPECT_TRUE(scorecard->summaryLine.starts_with("[Vornhollow Game] "));
}

}  // namespace
