#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "engine/sound/VistrelProceduralSoundCues.h"
#include "platform/audio/AudioTestSupport.h"

namespace {

namespace cues = vistrel_sound_cues;

// Kinds as the world raises them, plus values no world uses.
const std::int64_t kKinds[] = {0, 1, 2, 3, 4, 7, -1, 1'000'000};

TEST(ProceduralSoundCueTest, OnlyTheChimeIsLong) {
  for (std::int64_t kind : kKinds) {
    // At 44,100 frames per second the chime's 19,845 frames last 0.45 s and the 8,820 of every
    // other kind 0.2 s.
    EXPECT_EQ(cues::frameCount(kind), kind == 2 ? 19'845u : 8'820u) << kind;
  }
}

TEST(ProceduralSoundCueTest, WorkedSamplesOfEachShape) {
  struct Case {
    std::int64_t kind;
    double t;
    double expected;
  };
  const double twoPi = 6.283185307179586;
  // Each expected value is decay times sine times gain, with t already multiplied into the
  // exponents. For the thud at t = 0.1 the pitch is 110 + 60 * exp(-2), about 118.1 Hz, and that
  // momentary pitch is multiplied by t directly rather than summed over time.
  const Case cases[] = {
      // The thud starts at 170 Hz and falls towards 110 Hz.
      {0, 0.001, std::exp(-0.014) * std::sin(twoPi * 0.001 * (110.0 + 60.0 * std::exp(-0.02))) * 0.35},
      {0, 0.1, std::exp(-1.4) * std::sin(twoPi * 0.1 * (110.0 + 60.0 * std::exp(-2.0))) * 0.35},
      // The chime is C5 and E5 together.
      {2, 0.01, std::exp(-0.05) * (std::sin(twoPi * 523.25 * 0.01) + std::sin(twoPi * 659.25 * 0.01)) * 0.22},
      {3, 0.05, std::exp(-0.4) * std::sin(twoPi * 0.05 * (240.0 - 11.0)) * 0.36},
      {1, 0.002, std::exp(-0.044) * std::sin(twoPi * 659.25 * 0.002) * 0.26},
  };
  for (const Case& c : cases) {
    // The constants are folded differently here than in a general formula, so the last bits may
    // differ; the tolerance allows for that and little else.
    EXPECT_NEAR(cues::sample(c.kind, c.t), c.expected, 1e-12) << c.kind << " at " << c.t;
  }
}

TEST(ProceduralSoundCueTest, BuffersStartAtZeroStayWithinPeakAndMatchInBothChannels) {
  for (std::int64_t kind : kKinds) {
    const auto buffer = cues::synthesize(kind);
    ASSERT_TRUE(buffer) << kind;
    EXPECT_EQ(buffer->format(), (platform::audio::AudioFormat{44'100.0, 2}));
    ASSERT_EQ(buffer->frameLength(), cues::frameCount(kind));
    const auto left = buffer->channelData(0);
    const auto right = buffer->channelData(1);
    EXPECT_EQ(left[0], 0.0f) << kind;
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < buffer->frameLength(); ++i) {
      ASSERT_EQ(left[i], right[i]) << kind << " frame " << i;
      // Frame i is sampled at i / 44,100 s and narrowed to float only at the end. The comparison
      // is exact, so a buffer that accumulated time step by step would drift and fail.
      ASSERT_EQ(left[i], static_cast<float>(cues::sample(kind, i / 44'100.0))) << kind << " frame " << i;
      peak = std::max(peak, std::fabs(left[i]));
    }
    EXPECT_LE(peak, 0.85f) << kind;
    // The lower bound catches a cue that is silent or nearly so, which the upper bound alone would
    // accept.
    EXPECT_GT(peak, 0.05f) << kind;
  }
  // Unknown kinds all take the ping.
  const auto ping = cues::synthesize(1);
  const auto other = cues::synthesize(7);
  EXPECT_TRUE(
      std::equal(ping->channelData(0).begin(), ping->channelData(0).end(), other->channelData(0).begin()));
}

TEST(ProceduralSoundCueTest, SamplesAreClampedToThePeak) {
  // No cue shape reaches the peak on its own; the clamp still bounds every value.
  for (std::int64_t kind : kKinds) {
    // The sweep runs to one second, well past the 0.45 s of the longest buffer, so the bound also
    // holds for times no buffer samples.
    for (double t = 0.0; t < 1.0; t += 0.0003) {
      ASSERT_LE(std::fabs(cues::sample(kind, t)), 0.85) << kind << " at " << t;
    }
  }
}

class CuePlaybackTest : public ::testing::Test {
 protected:
  // Must stay declared before `voice`, which is initialised from it; members are initialised in
  // declaration order.
  std::shared_ptr<platform::audio::AudioOutput> output = platform::audio::AudioOutput::offline();
  VistrelProceduralSoundCues voice{output};
};

TEST_F(CuePlaybackTest, MutedCueBuildsNothingAndPlaysNothing) {
  voice.playMusicalCue(2, true);
  // Muting is checked before any set-up: the engine is neither started nor given the node, so a
  // muted game never pays for the graph.
  EXPECT_FALSE(voice.synthReady());
  EXPECT_FALSE(voice.synthEngine().isRunning());
  EXPECT_FALSE(voice.synthEngine().isAttached(voice.synthNode()));
  EXPECT_EQ(voice.synthNode().scheduledBufferCount(), 0u);
  for (float sample : output->renderOffline(2048)) ASSERT_EQ(sample, 0.0f);
}

TEST_F(CuePlaybackTest, FirstCueBuildsTheGraphAndPlaysTheCueAsSynthesised) {
  voice.playMusicalCue(3);
  EXPECT_TRUE(voice.synthReady());
  EXPECT_TRUE(voice.synthEngine().isRunning());
  EXPECT_TRUE(voice.synthEngine().isConnected(voice.synthNode()));
  EXPECT_TRUE(voice.synthNode().isPlaying());

  const auto expected = cues::synthesize(3);
  // Blocks of 512 do not divide 8,820, so the cue ends 116 frames into the eighteenth block and
  // the rest of that block must be silent. The 500 extra frames cover that tail.
  const std::vector<float> mix = platform::audio::testing::renderInBlocks(*output, 8'820 + 500, 512);
  for (std::uint32_t i = 0; i < 8'820; ++i) {
    // The mix is interleaved stereo: frame i holds left at 2i and right at 2i + 1.
    ASSERT_EQ(mix[2 * i], expected->channelData(0)[i]) << i;
    ASSERT_EQ(mix[2 * i + 1], expected->channelData(1)[i]) << i;
  }
  for (std::size_t i = 8'820 * 2; i < mix.size(); ++i) ASSERT_EQ(mix[i], 0.0f) << i;
}

// Cues requested together collapse into the latest; a flood of cues while one plays keeps one
// waiting behind it, which starts exactly where the playing one ends.
TEST_F(CuePlaybackTest, CuesOfOneFrameCollapseAndAFloodWaitsNoLongerThanThePlayingCue) {
  voice.playMusicalCue(0);
  voice.playMusicalCue(2);
  voice.playMusicalCue(7);
  EXPECT_EQ(voice.synthNode().scheduledBufferCount(), 1u);
  const auto thud = cues::synthesize(0);
  const auto ping = cues::synthesize(7);
  const std::vector<float> start = platform::audio::testing::renderInBlocks(*output, 441, 441);
  for (std::uint32_t i = 0; i < 441; ++i) ASSERT_EQ(start[2 * i], ping->channelData(0)[i]) << i;

  for (int i = 0; i < 1000; ++i) {
    voice.playMusicalCue(i % 2 == 0 ? 2 : 0);
    ASSERT_LE(voice.synthNode().scheduledBufferCount(), 2u) << i;
  }
  EXPECT_LE(voice.synthNode().queuedFrameCount(), 2u * 8'820u);
  const std::uint32_t rest = 8'820 - 441;
  const std::vector<float> mix = platform::audio::testing::renderInBlocks(*output, rest + 8'820 + 100, 441);
  for (std::uint32_t i = 0; i < rest + 8'820; ++i) {
    const float expected = i < rest ? ping->channelData(0)[441 + i] : thud->channelData(0)[i - rest];
    ASSERT_EQ(mix[2 * i], expected) << i;
  }
  for (std::size_t i = 2 * (rest + 8'820); i < mix.size(); ++i) ASSERT_EQ(mix[i], 0.0f) << i;
  EXPECT_EQ(voice.synthNode().scheduledBufferCount(), 0u);
}

TEST_F(CuePlaybackTest, CueAfterMutingAgainStillPlays) {
  voice.playMusicalCue(0, true);
  voice.playMusicalCue(1);
  voice.playMusicalCue(2, true);
  // Only the unmuted middle call queues a buffer, and nothing counts as played until the output is
  // rendered.
  EXPECT_EQ(voice.synthNode().scheduledBufferCount(), 1u);
  EXPECT_EQ(voice.synthNode().playedFrameCount(), 0u);
  // Rendering more than the cue's length shows that the silence after it is not added to the
  // played count.
  output->renderOffline(20'000);
  EXPECT_EQ(voice.synthNode().playedFrameCount(), 8'820u);
}

TEST(CueDeviceTest, MachineWithoutSoundOutputStaysSilentAndQueuesNothing) {
  if (!platform::audio::testing::usingDummyAudioDriver()) {
    GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy, as the test environment sets it";
  }
  VistrelProceduralSoundCues voice(
      platform::audio::AudioOutput::withDevice(platform::audio::makeSdlAudioDevice()));
  {
    // The inner scope limits the unusable driver to the first cue; the checks after it run with
    // the usual driver back in place.
    platform::audio::testing::ScopedAudioDriver none(platform::audio::testing::kNoSuchAudioDriver);
    voice.playMusicalCue(0);
  }
  // Ready means the graph was built, not that it runs: here the engine failed to start and the two
  // answers differ.
  EXPECT_TRUE(voice.synthReady());
  EXPECT_FALSE(voice.synthEngine().isRunning());
  // Not retried, even now that an output exists; and nothing piles up on the node.
  for (int i = 0; i < 100; ++i) voice.playMusicalCue(i % 4);
  EXPECT_FALSE(voice.synthEngine().isRunning());
  EXPECT_EQ(voice.synthNode().scheduledBufferCount(), 0u);
}

TEST(CueDeviceTest, CuePlaysThroughTheSdlDevice) {
  if (!platform::audio::testing::usingDummyAudioDriver()) {
    GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy, as the test environment sets it";
  }
  auto output = platform::audio::AudioOutput::withDevice(platform::audio::makeSdlAudioDevice());
  std::mutex mutex;
  float peak = 0.0f;
  // Installed before the cue is requested so that its first block is heard. The callback holds
  // `mutex` and `peak` by reference, so both are declared before the tap.
  platform::Cancellable tap = output->installTap([&](std::span<const float> block, const auto&) {
    std::lock_guard lock(mutex);
    for (float sample : block) peak = std::max(peak, std::fabs(sample));
  });
  VistrelProceduralSoundCues voice(output);
  voice.playMusicalCue(2);
  ASSERT_TRUE(voice.synthEngine().isRunning());
  // Playback advances with the device rather than with this test, so it waits for the queue to
  // drain before counting frames.
  ASSERT_TRUE(
      platform::audio::testing::waitFor([&] { return voice.synthNode().scheduledBufferCount() == 0; }));
  EXPECT_EQ(voice.synthNode().playedFrameCount(), 19'845u);
  tap.cancel();
  const auto chime = cues::synthesize(2);
  float expectedPeak = 0.0f;
  for (float sample : chime->channelData(0)) expectedPeak = std::max(expectedPeak, std::fabs(sample));
  std::lock_guard lock(mutex);
  // A maximum does not depend on block sizes or on silence around the cue, so exact equality holds
  // as long as samples pass through unchanged.
  EXPECT_EQ(peak, expectedPeak);
}

}  // namespace
