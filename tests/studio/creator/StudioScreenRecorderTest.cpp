#include "studio/creator/StudioScreenRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>

#include "platform/audio/AudioEngine.h"
#include "platform/canvas/Png.h"
#include "platform/media/MovieReader.h"
#include "support/TempFolder.h"

namespace {

struct StopResult {
  std::optional<std::string> error;
};

std::filesystem::path artifacts() { return std::filesystem::path(GLOAM_TEST_ARTIFACTS_DIR) / "studio"; }

// A window frame: one colour inside a white 6-pixel border, so scaling and bars show.
std::vector<std::uint8_t> windowFrame(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool edge = x < 6 || y < 6 || x >= width - 6 || y >= height - 6;
      std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = edge ? 255 : b;
      p[1] = edge ? 255 : g;
      p[2] = edge ? 255 : r;
      p[3] = 255;
    }
  return frame;
}

// The movie's picture at `seconds`, extracted by FFmpeg's own tool as a PNG.
std::optional<platform::canvas::Bitmap> frameAt(const std::filesystem::path& movie, double seconds,
                                                const std::filesystem::path& png) {
  const std::string command = "ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i '" + movie.string() +
                              "' -frames:v 1 '" + png.string() + "'";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto image = platform::canvas::readPng(png);
  if (!image.ok()) return std::nullopt;
  return std::move(image.value());
}

bool near(platform::canvas::Color c, double r, double g, double b) {
  return std::abs(c.red - r) < 0.12 && std::abs(c.green - g) < 0.12 && std::abs(c.blue - b) < 0.12;
}

std::optional<std::string> waitFor(std::future<std::optional<std::string>>& future) {
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "no answer";
  return future.get();
}

// Stops the recording into `movie` and waits for the save's answer.
std::optional<std::string> stopInto(StudioScreenRecorder& recorder, const std::filesystem::path& movie) {
  std::promise<std::optional<std::string>> stopped;
  auto future = stopped.get_future();
  recorder.stopRecording(movie,
                         [&](std::optional<std::string> error) { stopped.set_value(std::move(error)); });
  EXPECT_FALSE(recorder.isRecording());
  return waitFor(future);
}

// Plays `steps` window frames of 1/60 s: each frame the recorder wants gets `frameAt(step)`, and the
// audio device renders meanwhile (the tap hears it). Returns the frames handed in.
int playWindow(StudioScreenRecorder& recorder, platform::ManualClock& clock,
               platform::audio::AudioOutput& output, int steps,
               const std::function<void(int step, double now)>& submit) {
  int submitted = 0;
  for (int step = 0; step < steps; ++step) {
    const double now = clock.monotonicSeconds();
    if (recorder.wantsFrame(now)) {
      submit(step, now);
      ++submitted;
    }
    output.renderOffline(735);
    clock.advance(1.0 / 60);
    // Let the encoder keep up, as it does on a real machine between frames.
    while (!recorder.wantsFrame(clock.monotonicSeconds()) && recorder.isRecording() && step % 2 == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return submitted;
}

struct Streams {
  platform::MovieInfo info;
  const platform::MediaStreamInfo* video = nullptr;
  const platform::MediaStreamInfo* audio = nullptr;
};

// Stops into `movie` and reads it back: both streams, a picture of the recording's size and every
// frame handed in.
Streams stopAndReadBack(StudioScreenRecorder& recorder, const std::filesystem::path& movie, int width,
                        int height, int frames) {
  Streams s;
  const auto error = stopInto(recorder, movie);
  EXPECT_EQ(error, std::nullopt);
  if (error) return s;
  s.info = platform::readMovieInfo(movie);
  s.video = s.info.firstStream(platform::MediaStreamKind::video);
  s.audio = s.info.firstStream(platform::MediaStreamKind::audio);
  EXPECT_TRUE(s.video && s.audio);
  if (!s.video || !s.audio) return s;
  EXPECT_EQ(s.video->width, width);
  EXPECT_EQ(s.video->height, height);
  EXPECT_EQ(s.video->packetCount, frames);
  return s;
}

// Two seconds of a 320 x 240 window at 30 fps with the app's sound heard through an offline
// output's tap: the movie has both streams, the frames handed in and the wall-clock duration.
TEST(StudioScreenRecorder, RecordsFramesAndAppAudioInTheirTime) {
  test_support::TempFolder folder;
  platform::ManualClock clock(100.0);
  auto output = platform::audio::AudioOutput::offline();
  StudioScreenRecorder recorder({.framesPerSecond = 30, .appAudio = output, .clock = &clock});
  EXPECT_FALSE(recorder.isAvailable()) << "no window attached yet";
  recorder.setFrameSize(320, 240);
  ASSERT_TRUE(recorder.isAvailable());

  std::optional<std::string> startError = "not called";
  recorder.startRecording([&](std::optional<std::string> error) { startError = std::move(error); });
  ASSERT_EQ(startError, std::nullopt);
  std::optional<std::string> again;
  recorder.startRecording([&](std::optional<std::string> error) { again = std::move(error); });
  EXPECT_TRUE(again.has_value()) << "a second start while recording";

  // 2 s at the window's pace.
  const int submitted = playWindow(recorder, clock, *output, 120, [&](int step, double now) {
    std::vector<std::uint8_t> frame = recorder.takeFrameBuffer();
    ASSERT_EQ(frame.size(), 320u * 240 * 4);
    std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(step * 2));
    recorder.submitFrame(std::move(frame), 320, 240, now);
  });
  EXPECT_EQ(recorder.framesDropped(), 0);
  EXPECT_EQ(recorder.framesRecorded(), submitted);
  EXPECT_NEAR(submitted, 60, 2);

  const auto movie = folder / "rec.mp4";
  const auto [info, video, audio] = stopAndReadBack(recorder, movie, 320, 240, submitted);
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(audio->codec, "aac");
  EXPECT_EQ(audio->sampleRate, 44100);
  EXPECT_NEAR(audio->durationSeconds, 2.0, 0.1);
  EXPECT_NEAR(info.durationSeconds, 2.0, 0.1);
}

TEST(StudioScreenRecorder, RefusesWhatItCannotDo) {
  platform::ManualClock clock;
  StudioScreenRecorder recorder({.clock = &clock});
  std::optional<std::string> error;
  recorder.startRecording([&](std::optional<std::string> e) { error = std::move(e); });
  EXPECT_TRUE(error.has_value()) << "no window";
  // Cleared so that the next check sees the answer to stopRecording, not the one left over from
  // the start.
  error.reset();
  recorder.stopRecording("/tmp/never.mp4", [&](std::optional<std::string> e) { error = std::move(e); });
  EXPECT_TRUE(error.has_value()) << "nothing to stop";
  EXPECT_FALSE(recorder.wantsFrame(0));
  EXPECT_TRUE(recorder.takeFrameBuffer().empty());
}

// The window is resized twice while recording (wider, then taller than the recording): the movie
// keeps the size it started with, every later frame is fitted into it with black bars, and picture
// and sound run to the stop together, as measured from the streams read back.
TEST(StudioScreenRecorder, AResizedWindowIsLetterboxedIntoTheRecordingsSize) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  test_support::TempFolder folder;
  platform::ManualClock clock(100.0);
  auto output = platform::audio::AudioOutput::offline();
  StudioScreenRecorder recorder({.framesPerSecond = 30, .appAudio = output, .clock = &clock});
  recorder.setFrameSize(320, 240);
  std::optional<std::string> startError = "not called";
  recorder.startRecording([&](std::optional<std::string> error) { startError = std::move(error); });
  ASSERT_EQ(startError, std::nullopt);

  struct Phase {
    int width, height;
    std::uint8_t r, g, b;
  };
  const Phase phases[] = {{320, 240, 200, 40, 40}, {400, 200, 40, 200, 40}, {160, 320, 40, 40, 200}};
  // 3 s, one second per window size.
  const int submitted = playWindow(recorder, clock, *output, 180, [&](int step, double now) {
    const Phase& phase = phases[step / 60];
    recorder.submitFrame(windowFrame(phase.width, phase.height, phase.r, phase.g, phase.b), phase.width,
                         phase.height, now);
  });
  EXPECT_EQ(recorder.framesRecorded(), submitted);
  EXPECT_NEAR(submitted, 90, 3);

  const auto movie = folder / "resized.mp4";
  const auto [info, video, audio] = stopAndReadBack(recorder, movie, 320, 240, submitted);
  ASSERT_TRUE(video && audio);
  EXPECT_NEAR(video->durationSeconds, 3.0, 0.1);
  EXPECT_NEAR(audio->durationSeconds, video->durationSeconds, 0.1);

  // One frame of each window size, kept for a look.
  std::filesystem::create_directories(artifacts());
  struct Look {
    double at;
    const char* name;
    int barX, barY;  // a point in the bars, or -1 when the frame fills the picture
    double r, g, b;
  };
  const Look looks[] = {{0.5, "recording-resize-1-start.png", -1, -1, 200 / 255.0, 40 / 255.0, 40 / 255.0},
                        {1.5, "recording-resize-2-wider.png", 160, 15, 40 / 255.0, 200 / 255.0, 40 / 255.0},
                        {2.5, "recording-resize-3-taller.png", 40, 120, 40 / 255.0, 40 / 255.0, 200 / 255.0}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const auto frame = frameAt(movie, look.at, artifacts() / look.name);
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->width(), 320);
    ASSERT_EQ(frame->height(), 240);
    EXPECT_TRUE(near(frame->pixel(160, 120), look.r, look.g, look.b)) << "the window's picture in the middle";
    if (look.barX >= 0) {
      EXPECT_TRUE(near(frame->pixel(look.barX, look.barY), 0, 0, 0)) << "a black bar";
    }
  }
}

// A save the destination cannot take keeps the finished movie, whole, and says where it is.
TEST(StudioScreenRecorder, AFailedSaveKeepsTheOnlyCopyAndSaysWhereItIs) {
  test_support::TempFolder folder;
  platform::ManualClock clock;
  StudioScreenRecorder recorder({.clock = &clock});
  recorder.setFrameSize(64, 64);
  std::optional<std::string> startError = "not called";
  recorder.startRecording([&](std::optional<std::string> e) { startError = std::move(e); });
  ASSERT_EQ(startError, std::nullopt);
  for (int i = 0; i < 10; ++i) {
    recorder.submitFrame(windowFrame(64, 64, 90, 90, 90), 64, 64, clock.monotonicSeconds());
    clock.advance(0.1);
  }
  const auto error = stopInto(recorder, folder / "missing" / "rec.mp4");
  ASSERT_TRUE(error.has_value());
  const std::string marker = "it is kept at ";
  const auto at = error->find(marker);
  ASSERT_NE(at, std::string::npos) << *error;
  const std::filesystem::path kept = error->substr(at + marker.size());
  ASSERT_TRUE(std::filesystem::exists(kept)) << *error;
  // Every recorded frame, and the last one held to the stop.
  EXPECT_EQ(platform::readMovieInfo(kept).firstStream(platform::MediaStreamKind::video)->packetCount,
            recorder.framesRecorded() + 1);
  std::filesystem::remove(kept);
}

}  // namespace
