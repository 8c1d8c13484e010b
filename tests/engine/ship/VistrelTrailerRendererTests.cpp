// The trailer with a stand-in renderer and the real movie writer: the file holds what the store
// asks for, the acts are staged at their frames, and a failed render keeps the previous trailer.

#include "engine/ship/VistrelTrailerRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/FakeWorld.h"
#include "platform/media/MovieReader.h"
#include "support/TempFolder.h"

namespace {

namespace forge = VistrelSubmissionMediaForge;
namespace fs = std::filesystem;
using enginetest::FakeWorld;

// Frames whose colour follows the world's yaw, so the picture moves as the camera turns.
forge::OffscreenRenderer turningRenderer(FakeWorld& world, int& calls, int failOnCall = -1) {
  return [&world, &calls, failOnCall](std::int64_t width, std::int64_t height) {
    VistrelOffscreenFrame frame;
    if (calls++ == failOnCall) return frame;
    frame.image.emplace(static_cast<int>(width), static_cast<int>(height));
    const auto shade = static_cast<std::uint8_t>(static_cast<int>(std::abs(world.yaw) * 200) % 200 + 30);
    frame.image->fill(platform::canvas::Color::rgb8(shade, 90, 60));
    return frame;
  };
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TrailerRenderer, WritesFifteenSecondsOf1080p60WithStereoSoundAndReplacesTheOldFile) {
  test_support::TempFolder folder;
  const fs::path url = folder / "AppPreview_1080p60.mp4";
  std::ofstream(url) << "an older trailer";
  FakeWorld world;
  world.captions = {{"ONE", "first act"}, {"TWO", "second act"}};
  const float startYaw = world.yaw;
  int calls = 0;
  std::vector<std::string> progress;
  const auto result = forge::render1080p60StereoTrailer(
      world, turningRenderer(world, calls), url, [&](std::string_view line) { progress.emplace_back(line); });

  EXPECT_EQ(calls, 900);
  EXPECT_EQ(world.promoSlots, (std::vector<std::int64_t>{0, 1, 4, 7}));
  EXPECT_EQ(world.convergeCalls, 4);
  EXPECT_NEAR(world.yaw - startYaw, 900 * 0.0032f, 1e-3);
  EXPECT_EQ(progress.size(), 15u);
  ASSERT_EQ(world.stepDts.size(), 900u);
  for (float dt : world.stepDts) ASSERT_FLOAT_EQ(dt, 1.0f / 60);

  EXPECT_EQ(result.w, 1920);
  EXPECT_EQ(result.h, 1080);
  EXPECT_NEAR(result.dur, 15.0, 0.05);
  EXPECT_DOUBLE_EQ(result.fps, 60.0);
  EXPECT_TRUE(result.audio);
  EXPECT_EQ(result.bytes, static_cast<std::int64_t>(fs::file_size(url)));

  const auto info = platform::readMovieInfo(url);
  const auto* video = info.firstStream(platform::MediaStreamKind::video);
  const auto* audio = info.firstStream(platform::MediaStreamKind::audio);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->profile, "High");
  EXPECT_EQ(video->packetCount, 900);
  EXPECT_EQ(audio->codec, "aac");
  EXPECT_EQ(audio->channels, 2);
  EXPECT_EQ(audio->sampleRate, 44100);
  // Nothing but the finished trailer is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(TrailerRenderer, AFrameThatDoesNotRenderFailsTheTrailerAndKeepsThePreviousOne) {
  test_support::TempFolder folder;
  const fs::path url = folder / "AppPreview_1080p60.mp4";
  std::ofstream(url) << "the previous trailer";
  FakeWorld world;
  int calls = 0;
  try {
    forge::render1080p60StereoTrailer(world, turningRenderer(world, calls, /*failOnCall=*/40), url);
    FAIL() << "a trailer with a missing frame was reported as written";
  } catch (const platform::ThrownError& error) {
    EXPECT_EQ(error.error().domain, "VistrelTrailer");
    EXPECT_EQ(error.error().code, 2);
  }
  EXPECT_EQ(fileText(url), "the previous trailer");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(TrailerRenderer, AFolderThatDoesNotExistIsTheWritersError) {
  test_support::TempFolder folder;
  FakeWorld world;
  int calls = 0;
  EXPECT_THROW(
      forge::render1080p60StereoTrailer(world, turningRenderer(world, calls), folder / "missing" / "t.mp4"),
      platform::MediaError);
  EXPECT_EQ(calls, 0);
}

}  // namespace
