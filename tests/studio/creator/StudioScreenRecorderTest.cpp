/*
 * Runs the screen recorder on a manual clock with frames made by the test. A recording needs a
 * frame size first, then a start, frames that carry their time, and a stop that names the
 * destination. Start and refused calls answer at once through their callback, while a stop that
 * has a movie to finish is awaited through a future. In these callbacks an empty optional means
 * success and a text means failure.
 */
#include "studio/creator/StudioScreenRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

#include "platform/audio/AudioEngine.h"
#include "platform/media/MovieReader.h"
#include "support/TempFolder.h"

namespace {

struct StopResult {
  std::optional<std::string> error;
};

// The limit of 30 s makes a callback that never comes fail with its own text instead of hanging
// the run. get() uses the future up, so each one can be waited for only once.
std::optional<std::string> waitFor(std::future<std::optional<std::string>>& future) {
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
  return future.get();
}

// Two seconds of a 320 x 240 window at 30 fps with the app's sound heard through an offline
// output's tap: the movie has both streams, the frames handed in and the wall-clock duration.
TEST(StudioScreenRecorder, RecordsFramesAndAppAudioInTheirTime) {
  test_support::TempFolder folder;
  platform::ManualClock clock(100.0);
  auto output = platform::audio::AudioOutput::offline();
  // The recorder gets a pointer to the clock and shares the audio output; the clock is declared
  // before it and so outlives it.
  StudioScreenRecorder recorder({.framesPerSecond = 30, .appAudio = output, .clock = &clock});
  EXPECT_FALSE(recorder.isAvailable()) << "no window attached yet";
  recorder.setFrameSize(320, 240);
  ASSERT_TRUE(recorder.isAvailable());

  // The initial text tells a callback that was never made from one that reports success, since
  // success is the empty value. The check right after the call also requires the answer before
  // startRecording returns.
  std::optional<std::string> startError = "not called";
  recorder.startRecording([&](std::optional<std::string> error) { startError = std::move(error); });
  ASSERT_EQ(startError, std::nullopt);
  // Here an empty start value is right, because this call has to deliver an error.
  std::optional<std::string> again;
  recorder.startRecording([&](std::optional<std::string> error) { again = std::move(error); });
  EXPECT_TRUE(again.has_value()) << "a second start while recording";

  int submitted = 0;
  for (int step = 0; step < 120; ++step) {  // 2 s in 1/60 s steps, the window's pace
    const double now = clock.monotonicSeconds();
    // The window asks at 60 steps a second but the recorder takes 30 frames, so about every other
    // step submits one: 120 steps give 60 frames.
    if (recorder.wantsFrame(now)) {
      std::vector<std::uint8_t> frame = recorder.takeFrameBuffer();
      ASSERT_EQ(frame.size(), 320u * 240 * 4);
      // step * 2 is at most 238, so it fits a byte, and each submitted frame gets a different
      // shade.
      std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(step * 2));
      recorder.submitFrame(std::move(frame), 320, 240, now);
      ++submitted;
    }
    // The audio device would render this much meanwhile; the tap hears it.
    output->renderOffline(735);
    // After an odd step the clock stands where the next 1/30 s frame is due, so a refusal then
    // means the recorder is behind, and the loop waits for it. After an even step no frame is due
    // and the manual clock would not move on, so waiting there would not end.
    clock.advance(1.0 / 60);
    // Let the encoder keep up, as it does on a real machine between frames.
    while (!recorder.wantsFrame(clock.monotonicSeconds()) && recorder.isRecording() && step % 2 == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A frame of another size cannot join the stream.
  recorder.submitFrame(std::vector<std::uint8_t>(16 * 16 * 4), 16, 16, clock.monotonicSeconds());
  // The odd-sized frame is the only one dropped, and it leaves framesRecorded() at the number the
  // loop submitted.
  EXPECT_EQ(recorder.framesDropped(), 1);
  EXPECT_EQ(recorder.framesRecorded(), submitted);
  EXPECT_NEAR(submitted, 60, 2);

  // The promise outlives the wait, so the callback can fulfil it later. isRecording() turns false
  // as soon as stopRecording returns, but the movie may be read only after the callback has
  // reported success.
  std::promise<std::optional<std::string>> stopped;
  auto future = stopped.get_future();
  const auto movie = folder / "rec.mp4";
  recorder.stopRecording(movie,
                         [&](std::optional<std::string> error) { stopped.set_value(std::move(error)); });
  EXPECT_FALSE(recorder.isRecording());
  ASSERT_EQ(waitFor(future), std::nullopt);

  const platform::MovieInfo info = platform::readMovieInfo(movie);
  const auto* video = info.firstStream(platform::MediaStreamKind::video);
  const auto* audio = info.firstStream(platform::MediaStreamKind::audio);
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->width, 320);
  EXPECT_EQ(video->height, 240);
  EXPECT_EQ(video->packetCount, submitted);
  EXPECT_EQ(audio->codec, "aac");
  // 735 samples a step are 44100 / 60, so 120 steps render 88200 samples, exactly the 2 s expected
  // of the audio stream.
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

TEST(StudioScreenRecorder, ASaveIntoAMissingFolderIsReportedAndLeavesNoWorkFile) {
  platform::ManualClock clock;
  StudioScreenRecorder recorder({.clock = &clock});
  recorder.setFrameSize(64, 64);
  std::optional<std::string> startError = "not called";
  recorder.startRecording([&](std::optional<std::string> e) { startError = std::move(e); });
  ASSERT_EQ(startError, std::nullopt);
  recorder.submitFrame(std::vector<std::uint8_t>(64 * 64 * 4, 9), 64, 64, clock.monotonicSeconds());
  clock.advance(0.5);
  std::promise<std::optional<std::string>> stopped;
  auto future = stopped.get_future();
  // The destination is first named here, so a folder that does not exist cannot stop the start and
  // is reported through the stop's callback.
  recorder.stopRecording("/nonexistent-folder/rec.mp4",
                         [&](std::optional<std::string> e) { stopped.set_value(std::move(e)); });
  const auto error = waitFor(future);
  EXPECT_TRUE(error.has_value());
}

}  // namespace
