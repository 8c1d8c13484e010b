// The trailer with a stand-in renderer and the real movie writer: the file holds what the store
// asks for, the acts are staged at their frames, and a failed render keeps the previous trailer.

#include "engine/ship/VistrelTrailerRenderer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/core/FakeWorld.h"
#include "engine/ship/VistrelTrailerScore.h"
#include "platform/foundation/Process.h"
#include "platform/media/MovieReader.h"
#include "support/ChildTest.h"
#include "support/FfmpegDecoding.h"
#include "support/TempFolder.h"

namespace {

namespace forge = VistrelSubmissionMediaForge;
namespace fs = std::filesystem;
using enginetest::FakeWorld;

// Frames whose colour follows the world's yaw, so the picture moves as the camera turns.
forge::OffscreenRenderer turningRenderer(FakeWorld& world, int& calls, int failOnCall = -1) {
  // world and calls are captured by reference: the caller's counter is updated, and the yaw is
  // read when the frame is asked for, not when the function is made.
  return [&world, &calls, failOnCall](std::int64_t width, std::int64_t height) {
    VistrelOffscreenFrame frame;
    // The comparison uses the count before the increment, so failOnCall is zero-based, and the
    // failed request is counted too.
    if (calls++ == failOnCall) return frame;
    frame.image.emplace(static_cast<int>(width), static_cast<int>(height));
    // The modulo keeps the shade between 30 and 229, inside a byte. A yaw of 0.5 gives 100 % 200 +
    // 30 = 130.
    const auto shade = static_cast<std::uint8_t>(static_cast<int>(std::abs(world.yaw) * 200) % 200 + 30);
    frame.image->fill(platform::canvas::Color::rgb8(shade, 90, 60));
    return frame;
  };
}

constexpr const char* kChildVariable = "GLOAM_TRAILER_SIGNAL_CHILD";

// The first audio stream of a movie decoded by FFmpeg: interleaved samples in -1 ... 1; empty when
// there is none or it cannot be decoded.
struct DecodedAudio {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;
};

DecodedAudio decodeAudio(const fs::path& movie) {
  DecodedAudio out;
  bool usable = true;  // every frame in a float format
  const bool opened = test_support::decodeFrames(movie, AVMEDIA_TYPE_AUDIO, [&](const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    const auto sampleFormat = static_cast<AVSampleFormat>(frame.format);
    const bool planar = sampleFormat == AV_SAMPLE_FMT_FLTP;
    if (!planar && sampleFormat != AV_SAMPLE_FMT_FLT) return usable = false;
    out.sampleRate = frame.sample_rate;
    out.channels = channels;
    for (int i = 0; i < frame.nb_samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        const auto* plane = reinterpret_cast<const float*>(frame.extended_data[planar ? c : 0]);
        out.samples.push_back(planar ? plane[i] : plane[i * channels + c]);
      }
    }
    return true;
  });
  if (!opened || !usable) out.samples.clear();
  return out;
}

// Level in dB (full scale) of one channel of interleaved stereo samples over [from, to) frames.
double levelDb(const std::vector<float>& samples, int channel, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double{samples[2 * i + channel]} * samples[2 * i + channel];
  return 10 * std::log10(sum / static_cast<double>(to - from) + 1e-12);
}

// The decoded sound is the score: each second of each channel at the score's level within 3 dB,
// and the whole closely correlated with it once the encoder's delay is taken out.
void expectTheScore(const DecodedAudio& decoded) {
  ASSERT_EQ(decoded.sampleRate, 44100);
  ASSERT_EQ(decoded.channels, 2);
  const auto pcm = forge::synthesizeStereoPCMInt16(15.0);
  std::vector<float> score(pcm.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) score[i] = static_cast<float>(pcm[i]) / 32768.0f;
  const std::size_t frames = score.size() / 2;
  ASSERT_GE(decoded.samples.size() / 2, frames - 2048) << "the sound is shorter than the score";

  // The lag (decoded frame of score frame 0) that best matches seconds 1 to 14, within AAC's
  // priming of a few thousand frames.
  const std::size_t begin = 44100, end = 14 * 44100;
  std::size_t bestLag = 0;
  double best = -2;
  for (std::size_t lag = 0; lag <= 4096 && end + lag <= decoded.samples.size() / 2; ++lag) {
    double dot = 0, a = 0, b = 0;
    for (std::size_t i = begin; i < end; i += 7) {
      const double x = score[2 * i], y = decoded.samples[2 * (i + lag)];
      dot += x * y;
      a += x * x;
      b += y * y;
    }
    const double correlation = dot / std::sqrt(a * b + 1e-30);
    if (correlation > best) best = correlation, bestLag = lag;
  }
  EXPECT_GT(best, 0.9) << "the decoded sound does not follow the score (best lag " << bestLag << ")";

  for (int channel = 0; channel < 2; ++channel) {
    for (std::size_t second = 0; second < 15; ++second) {
      const std::size_t from = second * 44100, to = std::min(frames, from + 44100);
      if (to + bestLag > decoded.samples.size() / 2) break;
      const double wanted = levelDb(score, channel, from, to);
      const double got = levelDb(decoded.samples, channel, from + bestLag, to + bestLag);
      EXPECT_NEAR(got, wanted, 3.0) << "channel " << channel << ", second " << second;
    }
  }
}

// The id of a process that has ended and been reaped.
pid_t endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TrailerRenderer, WritesFifteenSecondsOf1080p60WithStereoSoundAndReplacesTheOldFile) {
  test_support::TempFolder folder;
  const fs::path url = folder / "AppPreview_1080p60.mp4";
  std::ofstream(url) << "an older trailer";
  // Partial files of earlier runs: one whose writer has ended goes, one whose writer runs stays,
  // and files that only look alike stay.
  const fs::path stale =
      folder / (".AppPreview_1080p60.partial-" + std::to_string(endedProcessId()) + ".mp4");
  const fs::path running = folder / (".AppPreview_1080p60.partial-" + std::to_string(::getppid()) + ".mp4");
  const fs::path unrelated = folder / ".AppPreview_1080p60.partial-12ab.mp4";
  for (const auto& path : {stale, running, unrelated}) std::ofstream(path) << "half a trailer";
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
  expectTheScore(decodeAudio(url));
  // Nothing but the finished trailer and the partial files of others is left in the folder.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{url.filename(), running.filename(), unrelated.filename()}));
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

// The factory interrupted (Ctrl-C) or terminated while it writes the trailer: no half-written
// file stays beside the previous trailer, and the process still ends by that signal. The trailer
// is written by this test program started again, which signals itself mid-way.
TEST(TrailerRenderer, ASignalWhileWritingRemovesThePartialFile) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    test_support::TempFolder folder;
    const fs::path url = folder / "AppPreview_1080p60.mp4";
    std::ofstream(url) << "the previous trailer";
    const int status = test_support::runChildTest(
        "TrailerRendererChild.DISABLED_WritesUntilItSignalsItself",
        {std::string(kChildVariable) + "=" + std::to_string(signal) + ":" + url.string()});
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with status " << WEXITSTATUS(status)
                                     << " (3: it saw no partial file before signalling)";
    EXPECT_EQ(WTERMSIG(status), signal);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path())) left.insert(entry.path().filename());
    EXPECT_EQ(left, std::set<std::string>{url.filename()});
    EXPECT_EQ(fileText(url), "the previous trailer");
  }
}

// Run only by the test above, in a process of its own.
TEST(TrailerRendererChild, DISABLED_WritesUntilItSignalsItself) {
  const auto request = platform::environmentValue(kChildVariable);
  ASSERT_TRUE(request);
  const int signal = std::stoi(*request);
  const fs::path url = request->substr(request->find(':') + 1);
  FakeWorld world;
  int calls = 0;
  const auto frames = turningRenderer(world, calls);
  forge::render1080p60StereoTrailer(
      world,
      [&](std::int64_t width, std::int64_t height) {
        if (calls == 30) {
          bool partial = false;
          for (const auto& entry : fs::directory_iterator(url.parent_path())) {
            partial |= entry.path().filename().string().find(".partial-") != std::string::npos;
          }
          if (!partial) std::_Exit(3);
          ::kill(::getpid(), signal);
        }
        return frames(width, height);
      },
      url);
  std::_Exit(4);  // the signal did not end the process
}

// Zero render calls show that the output is opened before the first frame is asked for, so a bad
// path fails without any rendering.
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
