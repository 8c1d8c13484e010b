/*
 * Tests a music engine that synthesises a stereo loop for an intensity state and plays it over and
 * over. The state picks tempo, stem gains and chord; synthesis turns these into samples plus a
 * snapshot of the mix; a real start hands the loop to the audio output, while a dry run stops
 * after state and tempo. Most tests pull blocks from an offline output, so playback can be
 * compared sample by sample. The device tests at the end run through SDL's dummy driver and check
 * starting and overall level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioTestSupport.h"
#include "studio/music/KezSoundKez4AdaptiveMusicEngineV950.h"

namespace {

using State = KezMusicIntensityStateV950;
// Frames in one loop per channel: 4 s * 44,100 Hz.
constexpr std::size_t kLoopFrames = 176'400;

// Power of one frequency in a signal (Goertzel), normalised by its length.
double tonePower(const std::vector<float>& samples, double frequencyHz, double rateHz) {
  // The one constant of the recurrence, fixed by the angle the tone turns through per sample. It
  // lets a single frequency be measured without a full Fourier transform.
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequencyHz / rateHz);
  double previous = 0.0;
  double beforePrevious = 0.0;
  for (float sample : samples) {
    // Each new value needs the two before it, so the older one must be shifted out before the
    // newer one is overwritten.
    const double current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power =
      previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  // Dividing by the squared length makes the result independent of duration: a sine of amplitude A
  // on the measured frequency gives about A * A / 4.
  return power / (static_cast<double>(samples.size()) * static_cast<double>(samples.size()));
}

// The order of allCases, the enum values and the text forms have to stay in step, because text is
// also the JSON form. Wrong case, a trailing space and empty text are all refused rather than
// corrected.
TEST(MusicIntensityStateTest, TextFormsAreTheExactCaseNames) {
  const char* names[] = {"ambientExploration", "coastalSerene",   "tensionPulse",
                         "combatDrive",        "heroicBossBrass", "victoryResolve"};
  ASSERT_EQ(music_intensity_state::allCases.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const State state = music_intensity_state::allCases[i];
    EXPECT_EQ(static_cast<std::size_t>(state), i);
    EXPECT_EQ(music_intensity_state::rawValue(state), names[i]);
    EXPECT_EQ(music_intensity_state::fromRawValue(names[i]), state);
    EXPECT_EQ(music_intensity_state::toJson(state), nlohmann::json(names[i]));
    const auto decoded = music_intensity_state::fromJson(nlohmann::json(names[i]));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), state);
  }
  for (const char* wrong : {"CombatDrive", "combatdrive", "", "combatDrive "}) {
    EXPECT_FALSE(music_intensity_state::fromRawValue(wrong)) << wrong;
    EXPECT_FALSE(music_intensity_state::fromJson(nlohmann::json(wrong))) << wrong;
  }
  // JSON that is not text must come back as an error value in the "json" domain.
  const auto notText = music_intensity_state::fromJson(nlohmann::json(3));
  ASSERT_FALSE(notText);
  EXPECT_EQ(notText.error().domain, "json");
}

// Each test gets a fresh engine on its own offline output. The output must be declared first,
// since members are initialised in declaration order and the engine is built from it.
class AdaptiveMusicTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::audio::AudioOutput> output = platform::audio::AudioOutput::offline();
  KezSoundKez4AdaptiveMusicEngineV950 music{output};
};

// The starting tempo of 92 is not the tempo of the ambient state: setting that same state
// explicitly gives 88.
TEST_F(AdaptiveMusicTest, FreshEngineIsAmbientAt92BpmAndSilent) {
  EXPECT_EQ(music.currentState(), State::ambientExploration);
  EXPECT_EQ(music.targetBPM(), 92.0);
  EXPECT_FALSE(music.isPlaying());
  EXPECT_FALSE(music.hasAudioEngine());
}

// Tempo is stored in the engine when the state is set, while the gains come from a static lookup
// that needs no engine object.
TEST_F(AdaptiveMusicTest, EachStateSetsItsTempoAndStemGains) {
  struct Row {
    State state;
    double bpm;
    KezMusicStemGainsV950 gains;
  };
  const Row table[] = {
      {State::ambientExploration, 88, {0.48f, 0.24f, 0.08f, 0.14f}},
      {State::coastalSerene, 78, {0.42f, 0.14f, 0.00f, 0.18f}},
      {State::tensionPulse, 108, {0.52f, 0.78f, 0.48f, 0.30f}},
      {State::combatDrive, 128, {0.64f, 0.92f, 0.95f, 0.78f}},
      {State::heroicBossBrass, 138, {0.78f, 1.00f, 1.00f, 1.00f}},
      {State::victoryResolve, 104, {0.68f, 0.42f, 0.35f, 0.75f}},
  };
  for (const Row& row : table) {
    const auto name = music_intensity_state::rawValue(row.state);
    music.setIntensity(row.state);
    EXPECT_EQ(music.currentState(), row.state) << name;
    EXPECT_EQ(music.targetBPM(), row.bpm) << name;
    EXPECT_EQ(KezSoundKez4AdaptiveMusicEngineV950::stemGains(row.state), row.gains) << name;
  }
}

// Besides the flags, the rendered output itself is checked: 4096 frames of exact zeros show that
// no loop was queued.
TEST_F(AdaptiveMusicTest, DryRunSetsStateAndTempoWithoutBuildingAnAudioEngine) {
  music.startAdaptiveScore(State::combatDrive, true);
  EXPECT_EQ(music.currentState(), State::combatDrive);
  EXPECT_EQ(music.targetBPM(), 128.0);
  EXPECT_FALSE(music.hasAudioEngine());
  EXPECT_FALSE(music.isPlaying());
  for (float sample : output->renderOffline(4096)) ASSERT_EQ(sample, 0.0f);
}

TEST_F(AdaptiveMusicTest, FrameCountIsTheTruncatedDurationButAtLeast1024) {
  struct Case {
    double durationSec;
    double rateHz;
    std::size_t frames;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.01, 44'100.0, 1024}, {0.1, 44'100.0, 4410}, {0.05, 48'000.0, 2400}, {0.0500001, 44'100.0, 2205},
      {-1.0, 44'100.0, 1024}, {nan, 44'100.0, 1024}, {0.1, nan, 1024},       {0.1, 0.0, 1024},
      {0.1, -44'100.0, 1024},
  };
  for (const Case& c : cases) {
    const auto loop = music.synthesizeStemBuffer(State::tensionPulse, c.durationSec, c.rateHz);
    EXPECT_EQ(loop.samplesL.size(), c.frames) << c.durationSec << " s at " << c.rateHz;
    EXPECT_EQ(loop.samplesR.size(), c.frames);
    // A rate that gives no usable time axis still yields finite samples.
    for (std::size_t i = 0; i < loop.samplesL.size(); ++i) {
      ASSERT_TRUE(std::isfinite(loop.samplesL[i]) && std::isfinite(loop.samplesR[i])) << i;
    }
    EXPECT_TRUE(std::isfinite(loop.snapshot.synthesizedPeakRMS));
  }
  // Synthesis is not a pure function: it leaves the engine in the state it was asked to render.
  EXPECT_EQ(music.currentState(), State::tensionPulse);
}

// Compares the reported level with a fixed value per state and also recomputes it from the
// samples, so a wrong level and a wrong report can be told apart. The 0.95 bound applies to every
// sample of both channels.
TEST_F(AdaptiveMusicTest, FourSecondLoopsHaveTheirLevelsStayInRangeAndStartSilent) {
  struct Golden {
    State state;
    float rms;
  };
  const Golden goldens[] = {
      {State::ambientExploration, 0.11f}, {State::coastalSerene, 0.10f},   {State::tensionPulse, 0.14f},
      {State::combatDrive, 0.20f},        {State::heroicBossBrass, 0.25f}, {State::victoryResolve, 0.19f},
  };
  for (const Golden& golden : goldens) {
    const auto name = music_intensity_state::rawValue(golden.state);
    const auto loop = music.synthesizeStemBuffer(golden.state, 4.0, 44'100.0);
    ASSERT_EQ(loop.samplesL.size(), kLoopFrames) << name;
    const KezAdaptiveMusicMixSnapshotV950& snapshot = loop.snapshot;
    EXPECT_EQ(snapshot.state, golden.state) << name;
    // This holds because the synthesis call above has just moved the engine to the same state and
    // tempo.
    EXPECT_EQ(snapshot.bpm, music.targetBPM()) << name;
    EXPECT_EQ(snapshot.sampleRateHz, 44'100.0) << name;
    const auto gains = KezSoundKez4AdaptiveMusicEngineV950::stemGains(golden.state);
    EXPECT_EQ(snapshot.padGain, gains.pad);
    EXPECT_EQ(snapshot.pulseBassGain, gains.bass);
    EXPECT_EQ(snapshot.percussionGain, gains.perc);
    EXPECT_EQ(snapshot.leadBrassGain, gains.lead);
    EXPECT_NEAR(snapshot.synthesizedPeakRMS, golden.rms, 0.005f) << name;

    double energy = 0.0;
    for (std::size_t i = 0; i < kLoopFrames; ++i) {
      ASSERT_LE(std::fabs(loop.samplesL[i]), 0.95f) << name << " frame " << i;
      ASSERT_LE(std::fabs(loop.samplesR[i]), 0.95f) << name << " frame " << i;
      // The squares of both channels are averaged per frame. Summing in double matters, as 176,400
      // small terms added in float would lose accuracy.
      energy +=
          (double(loop.samplesL[i]) * loop.samplesL[i] + double(loop.samplesR[i]) * loop.samplesR[i]) / 2.0;
    }
    EXPECT_FLOAT_EQ(snapshot.synthesizedPeakRMS, static_cast<float>(std::sqrt(energy / kLoopFrames))) << name;
    // Every stem is a sine of t (or of the beat phase) at t = 0.
    EXPECT_EQ(loop.samplesL[0], 0.0f) << name;
    EXPECT_EQ(loop.samplesR[0], 0.0f) << name;
  }
}

// The ratio of 100 is in power, which means a factor of 10 in amplitude. Four seconds of signal
// separate tones about 0.25 Hz apart, so the two test frequencies do not leak into each other
// noticeably.
TEST_F(AdaptiveMusicTest, SereneAndVictoryStatesUseTheBrightChord) {
  // 261.63 Hz sounds only in the bright chord (its root), 146.83 Hz only in the dark one (its low
  // voice); the bass and brass sit an octave below or above the voices.
  for (State state : music_intensity_state::allCases) {
    const auto name = music_intensity_state::rawValue(state);
    const bool bright = state == State::coastalSerene || state == State::victoryResolve;
    const auto loop = music.synthesizeStemBuffer(state, 4.0, 44'100.0);
    const double brightRoot = tonePower(loop.samplesR, 261.63, 44'100.0);
    const double darkLow = tonePower(loop.samplesR, 146.83, 44'100.0);
    if (bright) {
      EXPECT_GT(brightRoot, 100.0 * darkLow) << name;
    } else {
      EXPECT_GT(darkLow, 100.0 * brightRoot) << name;
    }
  }
}

// Whatever is equal in both channels cancels in left - right, which leaves the pad alone. Dividing
// by the pad gain then removes the one factor that still depends on the state.
TEST_F(AdaptiveMusicTest, ChannelsDifferOnlyInThePadSoBassKickAndBrassAreCentred) {
  // With the same chord, (left - right) / pad gain is the same in every state, whatever its bass,
  // percussion and brass gains.
  const auto reference = music.synthesizeStemBuffer(State::ambientExploration, 1.0, 44'100.0);
  for (State state : {State::tensionPulse, State::combatDrive, State::heroicBossBrass}) {
    const auto loop = music.synthesizeStemBuffer(state, 1.0, 44'100.0);
    const float pad = loop.snapshot.padGain;
    const float referencePad = reference.snapshot.padGain;
    // Every seventh frame is compared, 6,300 of the 44,100 in this one-second loop.
    for (std::size_t i = 0; i < loop.samplesL.size(); i += 7) {
      const float difference = (loop.samplesL[i] - loop.samplesR[i]) / pad;
      const float referenceDifference = (reference.samplesL[i] - reference.samplesR[i]) / referencePad;
      // The tolerance covers float rounding, which differs between states because the cancelled
      // parts have different sizes.
      ASSERT_NEAR(difference, referenceDifference, 2e-6f)
          << music_intensity_state::rawValue(state) << " frame " << i;
    }
  }
}

// The loop as the output should play it: the synthesised samples at the node's volume.
std::vector<float> expectedLoop(State state) {
  // A separate engine is used because synthesis changes the state and tempo of the engine it runs
  // on, and the one under test must stay untouched.
  KezSoundKez4AdaptiveMusicEngineV950 reference(platform::audio::AudioOutput::offline());
  const auto loop = reference.synthesizeStemBuffer(state, 4.0, 44'100.0);
  // Two floats per frame, left then right, the same layout as the rendered blocks.
  std::vector<float> interleaved(kLoopFrames * 2);
  for (std::size_t i = 0; i < kLoopFrames; ++i) {
    // The volume is applied in float so that the product matches the output bit for bit and the
    // caller can compare with ASSERT_EQ.
    interleaved[2 * i] = loop.samplesL[i] * 0.24f;
    interleaved[2 * i + 1] = loop.samplesR[i] * 0.24f;
  }
  return interleaved;
}

// Renders the output in device-sized blocks and checks it against `expected`, starting at the
// loop frame `loopOffset` and wrapping at the loop end.
void expectPlays(platform::audio::AudioOutput& output, const std::vector<float>& expected, std::size_t frames,
                 std::size_t loopOffset = 0) {
  // Counts checked frames from the start of this call. The output keeps its own position, so a
  // following call continues where the last block ended.
  std::size_t frame = 0;
  while (frame < frames) {
    // A whole block is consumed even if fewer frames remain to be checked. A caller that continues
    // afterwards therefore has to ask for a multiple of 512.
    const auto block = output.renderOffline(512);
    for (std::size_t i = 0; i < 512 && frame < frames; ++i, ++frame) {
      // The modulo gives the seamless wrap: the frame after 176,399 must be frame 0, with no gap
      // or repeat.
      const std::size_t at = (loopOffset + frame) % kLoopFrames;
      ASSERT_EQ(block[2 * i], expected[2 * at]) << "frame " << frame;
      ASSERT_EQ(block[2 * i + 1], expected[2 * at + 1]) << "frame " << frame;
    }
  }
}

// The 441,000 frames cross the loop end twice. The first crossing is 272 frames into a block
// (176,400 - 344 * 512) and the second 32 frames into one (352,800 - 689 * 512), so the join has
// to be made inside a block.
TEST_F(AdaptiveMusicTest, StartedScoreLoopsSeamlesslyAtItsVolume) {
  music.startAdaptiveScore(State::ambientExploration, false);
  EXPECT_TRUE(music.hasAudioEngine());
  EXPECT_TRUE(music.isPlaying());
  EXPECT_EQ(music.currentState(), State::ambientExploration);
  EXPECT_EQ(music.targetBPM(), 88.0);
  // Two and a half passes: both loop points fall inside a device block.
  expectPlays(*output, expectedLoop(State::ambientExploration), kLoopFrames * 5 / 2);
}

// Exact sample comparison also proves that the loops do not overlap, since a leftover of the first
// one would be added to the second.
TEST_F(AdaptiveMusicTest, SecondStartReplacesTheLoopAtOnceAndDryRunsLeaveItPlaying) {
  music.startAdaptiveScore(State::ambientExploration, false);
  // 10,240 frames are exactly 20 blocks, so nothing is pulled from the output without being
  // checked.
  expectPlays(*output, expectedLoop(State::ambientExploration), 10'240);

  // The new loop starts from its first frame on the next block; one loop sounds, not two.
  music.startAdaptiveScore(State::combatDrive, false);
  const std::vector<float> combat = expectedLoop(State::combatDrive);
  expectPlays(*output, combat, 10'240);

  // A dry run (mute) changes the state and tempo only: the combat loop plays on where it was.
  music.startAdaptiveScore(State::ambientExploration, true);
  EXPECT_EQ(music.currentState(), State::ambientExploration);
  EXPECT_EQ(music.targetBPM(), 88.0);
  EXPECT_TRUE(music.isPlaying());
  // The offset equals the combat frames already rendered, so a loop that had restarted or stopped
  // would fail on the first differing sample.
  expectPlays(*output, combat, 4096, 10'240);
}

// Separates having an audio engine from playing: after a failed start the engine object exists,
// but isPlaying stays false. State and tempo are set all the same.
TEST(AdaptiveMusicDeviceTest, ScoreDoesNotClaimToPlayWhenTheAudioEngineCannotStart) {
  if (!platform::audio::testing::usingDummyAudioDriver())
    GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy, as the test environment sets it";
  KezSoundKez4AdaptiveMusicEngineV950 music(
      platform::audio::AudioOutput::withDevice(platform::audio::makeSdlAudioDevice()));
  {
    // The replacement driver applies within this scope. Leaving the braces brings the old one
    // back, which the second start needs in order to succeed.
    platform::audio::testing::ScopedAudioDriver none(platform::audio::testing::kNoSuchAudioDriver);
    music.startAdaptiveScore(State::tensionPulse, false);
  }
  EXPECT_EQ(music.currentState(), State::tensionPulse);
  EXPECT_EQ(music.targetBPM(), 108.0);
  EXPECT_TRUE(music.hasAudioEngine());
  EXPECT_FALSE(music.isPlaying());

  // The next real start (an un-mute) tries the engine again.
  music.startAdaptiveScore(State::ambientExploration, false);
  EXPECT_TRUE(music.isPlaying());
}

// The device pulls blocks at its own pace, so exact samples cannot be lined up here. The test
// measures the level of what passes through instead.
TEST(AdaptiveMusicDeviceTest, ScorePlaysThroughTheSdlDeviceAtItsLevel) {
  if (!platform::audio::testing::usingDummyAudioDriver())
    GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy, as the test environment sets it";
  auto output = platform::audio::AudioOutput::withDevice(platform::audio::makeSdlAudioDevice());
  // Guards energy and frames, which the tap callback writes while the test waits and reads the
  // frame count.
  std::mutex mutex;
  double energy = 0.0;
  std::size_t frames = 0;
  platform::Cancellable tap = output->installTap([&](std::span<const float> block, const auto&) {
    std::lock_guard lock(mutex);
    // The bound i + 1 keeps the pair access inside the block even if its length were odd.
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
      energy += (double(block[i]) * block[i] + double(block[i + 1]) * block[i + 1]) / 2.0;
    }
    frames += block.size() / 2;
  });
  KezSoundKez4AdaptiveMusicEngineV950 music(output);
  music.startAdaptiveScore(State::ambientExploration, false);
  ASSERT_TRUE(music.isPlaying());

  // 22,050 frames are half a second at 44,100 Hz. The wait can give up, so a stalled device fails
  // the test rather than hanging it.
  ASSERT_TRUE(platform::audio::testing::waitFor([&] {
    std::lock_guard lock(mutex);
    return frames >= 22'050;
  })) << "the device stopped pulling";
  // The level below is computed without taking the lock, so the tap is cancelled first.
  tap.cancel();
  // The whole loop's level is about 0.11 at full volume; any half second of it lies near that.
  const double rms = std::sqrt(energy / static_cast<double>(frames));
  // The expected level is 0.24 * 0.11 = 0.0264, and the two bounds accept about 0.013 to 0.040.
  // Silence fails the lower one and a loop at full volume the upper one.
  EXPECT_GT(rms, 0.24 * 0.11 * 0.5);
  EXPECT_LT(rms, 0.24 * 0.11 * 1.5);
}

TEST(AdaptiveMusicSharedTest, SharedIsOneInstance) {
  EXPECT_EQ(&KezSoundKez4AdaptiveMusicEngineV950::shared(), &KezSoundKez4AdaptiveMusicEngineV950::shared());
}

}  // namespace
