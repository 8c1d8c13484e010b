/*
 * Pins the numbers of the spatial voice mixer: how a mono voice becomes interleaved stereo from
 * the positions, the speaker's velocity, the wall count, the echo wetness and the hearing radius.
 * Most tests vary one of these while the listener stays at the origin with +X to the right, then
 * read the gain, pitch ratio, cutoff, RMS or echo energy from the result. The expected values are
 * written out as formulas, so a changed constant in the mixer shows up here. The last tests run
 * the mixer on codec output and check the generated test wave that most of the others use as
 * input. No state passes between tests.
 */
#include "studio/voice/KezSpatialProximityVoiceDSPV1020.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "studio/voice/KezIMAADPCMVoiceCodecV1170.h"

namespace dsp = KezSpatialProximityVoiceDSPV1020;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float3 kOrigin{0, 0, 0};
const float3 kRight{1, 0, 0};
const float3 kStill{0, 0, 0};

// Gives 0.06 * 16000 = 960 samples, slightly longer than the 928-sample echo delay at this rate,
// so the echo is present in the mix.
std::vector<float> voice() { return dsp::generateTestVoiceWave(420.0f, 0.06f, 16000.0f); }

// A still speaker at `offset` from a listener at the origin facing with +X to the right.
KezSpatialVoiceMixResultV1020 mixAt(float3 offset, float radius = 32.0f, std::int64_t walls = 0,
                                    float wetness = 0.24f) {
  return dsp::spatializeMonoVoice(voice(), 16000.0f, kOrigin, kRight, offset, kStill, walls, wetness, radius);
}

// NaN fails both comparisons, so this also rejects NaN samples, not just values out of range.
bool allWithinUnitRange(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return v >= -1.0f && v <= 1.0f; });
}

TEST(SpatialVoiceMixer, SpeakerAtTheListenerIsTreatedAsThirtyFiveCentimetresAwayAndCentred) {
  const auto mix = mixAt(kOrigin, 4.85f);
  // 0.1225 is 0.35 squared. The radius of 4.85 puts that minimum distance exactly 4.5 inside the
  // radius, where the edge fade has not yet begun, so the gain is the plain distance formula,
  // about 0.983.
  EXPECT_FLOAT_EQ(mix.distanceAttenuation, 1.0f / (1.0f + 0.14f * 0.1225f));
  EXPECT_EQ(mix.dopplerPitchRatio, 1.0f);
  EXPECT_GT(mix.leftRMS, 0.0f);
  // cos and sin of the single-precision quarter turn differ in the last bits only.
  EXPECT_FLOAT_EQ(mix.leftRMS, mix.rightRMS);
  for (std::size_t i = 0; i < mix.stereoInterleavedPCM.size(); i += 2) {
    ASSERT_FLOAT_EQ(mix.stereoInterleavedPCM[i], mix.stereoInterleavedPCM[i + 1]);
  }
}

TEST(SpatialVoiceMixer, PanGainsFollowTheDirectionAgainstTheListenersRight) {
  struct Case {
    float3 offset;
    float3 listenerRight;
    float expectedLeftGain;
    float expectedRightGain;
  };
  // The direction's component along the listener's right, from -1 to 1, maps to an angle from 0 to
  // a quarter turn; the left gain is its cosine and the right gain its sine. Straight ahead is an
  // eighth of a turn, about 0.707 on both sides.
  const Case cases[] = {
      {{2, 0, 0}, kRight, std::cos(1.5707963f), 1.0f},  // far right: left practically, not exactly, silent
      {{-2, 0, 0}, kRight, 1.0f, std::sin(0.0f)},
      {{0, 0, -5}, kRight, std::cos(0.25f * 3.1415925f), std::sin(0.25f * 3.1415925f)},
      {{2, 0, 0}, {10, 0, 0}, std::cos(1.5707963f), 1.0f},  // the right vector's length does not matter
      {{0, 0, -2},
       {0, 0, 0},
       std::cos(0.25f * 3.1415925f),
       std::sin(0.25f * 3.1415925f)},  // no right: centred
  };
  for (const Case& c : cases) {
    const auto mix = dsp::spatializeMonoVoice(voice(), 16000.0f, kOrigin, c.listenerRight, c.offset, kStill,
                                              0, 0.24f, 32.0f);
    const float g = mix.distanceAttenuation;
    // The loudest sample shows each channel's gain against the unpanned signal.
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    for (std::size_t i = 0; i < mix.stereoInterleavedPCM.size(); i += 2) {
      peakLeft = std::max(peakLeft, std::fabs(mix.stereoInterleavedPCM[i]));
      peakRight = std::max(peakRight, std::fabs(mix.stereoInterleavedPCM[i + 1]));
    }
    // Recovers the unpanned peak from whichever channel implies the larger one. The tiny floor
    // avoids dividing by the zero gain of a hard left pan; if the right channel leaked there, the
    // peak would become huge and the left check would fail.
    const float peak = std::max(peakLeft / std::max(c.expectedLeftGain, 1e-30f),
                                peakRight / std::max(c.expectedRightGain, 1e-30f));
    EXPECT_NEAR(peakLeft, peak * c.expectedLeftGain, 1e-6f * peak) << c.offset.x << " " << c.offset.z;
    EXPECT_NEAR(peakRight, peak * c.expectedRightGain, 1e-6f * peak) << c.offset.x << " " << c.offset.z;
    EXPECT_GT(g, 0.0f);
  }
  // The single-precision quarter turn falls just short of the real one, so a hard right pan leaves
  // a trace in the left channel. That is why the left RMS is expected above zero.
  EXPECT_NEAR(std::cos(1.5707963f), 7.5e-8f, 1e-8f);
  EXPECT_FLOAT_EQ(mixAt({2, 0, 0}).distanceAttenuation, 1.0f / 1.56f);
  EXPECT_GT(mixAt({2, 0, 0}).leftRMS, 0.0f);
}

TEST(SpatialVoiceMixer, DistanceFadesToSilenceAtTheHearingRadius) {
  struct Case {
    float distance;
    float radius;
    float attenuation;
  };
  // Gain is 1 / (1 + 0.14 * d * d), and the figures fit a linear fade over the last 4.5 before the
  // radius. At 30 of 32 the fade is 2 / 4.5 = 4/9, giving 0.444 / 127, about 0.0035. At the radius
  // itself the gain is exactly zero.
  const Case cases[] = {
      {5.0f, 32.0f, 1.0f / (1.0f + 0.14f * 25.0f)},
      {27.5f, 32.0f, 1.0f / (1.0f + 0.14f * 27.5f * 27.5f)},
      {30.0f, 32.0f, (4.0f / 9.0f) / (1.0f + 0.14f * 900.0f)},
      {32.0f, 32.0f, 0.0f},
      {40.0f, 32.0f, 0.0f},
      {3.0f, 3.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const auto mix = mixAt({0, 0, -c.distance}, c.radius);
    // The tolerance is relative, with a floor so that a zero expectation still allows a difference
    // of 1e-9.
    EXPECT_NEAR(mix.distanceAttenuation, c.attenuation, 1e-6f * std::max(c.attenuation, 1e-3f)) << c.distance;
    if (c.attenuation == 0.0f) {
      EXPECT_EQ(mix.leftRMS, 0.0f);
      EXPECT_EQ(mix.rightRMS, 0.0f);
      EXPECT_TRUE(std::all_of(mix.stereoInterleavedPCM.begin(), mix.stereoInterleavedPCM.end(),
                              [](float v) { return v == 0.0f; }));
      EXPECT_GT(mix.echoEnergy, 0.0f) << "the echo is measured before the gain";
    }
  }
  EXPECT_NEAR(mixAt({0, 0, -30}).distanceAttenuation, 0.0035f, 0.00005f);
}

TEST(SpatialVoiceMixer, DopplerRatioFromTheRadialSpeedIsBounded) {
  struct Case {
    float speedAway;  // negative: towards the listener
    float ratio;
  };
  // The ratio is 343 / q with q = 343 + 4.2 * speedAway, held between 0.65 and 1.38. At -22.6, q
  // is 248.08 and the ratio 1.383 is capped. The separate rule for small q matters because q turns
  // negative at approach speeds above about 81.7, where a plain clamp would pick the floor instead
  // of the cap.
  const Case cases[] = {
      {0.0f, 1.0f},
      {50.0f, 0.65f},                       // 343 / 553 is below the floor
      {10.0f, 343.0f / (343.0f + 42.0f)},   // moving away lowers the pitch
      {-10.0f, 343.0f / (343.0f - 42.0f)},  // about 1.14
      {-22.6f, 1.38f},                      // capped
      {-60.0f, 1.38f},                      // q below 120 takes the cap by the other rule
  };
  for (const Case& c : cases) {
    // The speaker sits 5 m ahead along -Z; moving along -Z moves it away.
    const auto mix = dsp::spatializeMonoVoice(voice(), 16000.0f, kOrigin, kRight, {0, 0, -5},
                                              {0, 0, -c.speedAway}, 0, 0.24f, 32.0f);
    EXPECT_FLOAT_EQ(mix.dopplerPitchRatio, c.ratio) << c.speedAway;
  }
  // A sideways velocity has no radial part.
  EXPECT_EQ(
      dsp::spatializeMonoVoice(voice(), 16000.0f, kOrigin, kRight, {0, 0, -5}, {30, 0, 0}, 0, 0.24f, 32.0f)
          .dopplerPitchRatio,
      1.0f);
}

// Output i reads the input at i times the pitch ratio, interpolating between neighbours, and the
// output keeps the input's length.
TEST(SpatialVoiceMixer, ResamplingReadsFasterOrSlowerAndHoldsTheLastSample) {
  const std::vector<float> ramp = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
  // Close and centred. At 1 Hz the low-pass coefficient is practically 1, so the output follows the
  // resampled input.
  const auto fast =
      dsp::spatializeMonoVoice(ramp, 1.0f, kOrigin, kRight, {0, 0, -1}, {0, 0, 60}, 0, 0.0f, 32.0f);
  ASSERT_EQ(fast.stereoInterleavedPCM.size(), 16u);
  ASSERT_FLOAT_EQ(fast.dopplerPitchRatio, 1.38f);
  // Output 7 would read input 9.66, past the end, so it holds the last value 0.7; dividing by that
  // gives the total gain used to scale the other expectations.
  const float gain = fast.stereoInterleavedPCM[2 * 7] / 0.7f;
  // Past the end, the last input sample is held.
  EXPECT_NEAR(fast.stereoInterleavedPCM[2 * 6], 0.7f * gain, 1e-4f);
  EXPECT_NEAR(fast.stereoInterleavedPCM[2 * 7], 0.7f * gain, 1e-4f);
  // Output 2 reads input 2.76.
  EXPECT_NEAR(fast.stereoInterleavedPCM[2 * 2], 0.276f * gain, 1e-4f);

  const auto slow =
      dsp::spatializeMonoVoice(ramp, 1.0f, kOrigin, kRight, {0, 0, -1}, {0, 0, -50}, 0, 0.0f, 32.0f);
  ASSERT_FLOAT_EQ(slow.dopplerPitchRatio, 0.65f);
  // Output 7 reads input 7 * 0.65 = 4.55, which is 0.455 on the ramp. The gain from the fast run
  // still applies because the distance and direction are the same and only the velocity differs.
  EXPECT_NEAR(slow.stereoInterleavedPCM[2 * 7], 0.455f * gain, 1e-4f);
}

TEST(SpatialVoiceMixer, WallsLowerTheCutoffDownToAFloor) {
  // Each wall multiplies the 11000 Hz cutoff by 0.32: two walls give 1126.4, and three would give
  // 360.4, so the 480 floor takes over. Negative counts act as no walls, and the largest count
  // must not overflow.
  const std::pair<std::int64_t, float> cases[] = {
      {-3, 11000.0f},
      {0, 11000.0f},
      {1, 3520.0f},
      {2, 1126.4f},
      {3, 480.0f},
      {10, 480.0f},
      {std::numeric_limits<std::int64_t>::max(), 480.0f},
  };
  for (const auto& [walls, cutoff] : cases) {
    EXPECT_FLOAT_EQ(mixAt({0, 0, -3}, 32.0f, walls).wallCutoffHz, cutoff) << walls;
  }
  // More walls take more of the voice's energy away.
  EXPECT_GT(mixAt({0, 0, -3}, 32.0f, 0).rightRMS, mixAt({0, 0, -3}, 32.0f, 2).rightRMS);
  EXPECT_GT(mixAt({0, 0, -3}, 32.0f, 2).rightRMS, mixAt({0, 0, -3}, 32.0f, 3).rightRMS);
}

TEST(SpatialVoiceMixer, EchoReturnsAfterFiftyEightMillisecondsOfSamples) {
  // The delay is 0.058 * rate rounded down, but at least one sample: 44100 gives 2557.8 and so
  // 2557, while 10 gives 0.58 and is raised to 1.
  const std::pair<float, std::size_t> cases[] = {
      {16000.0f, 928}, {44100.0f, 2557}, {48000.0f, 2784}, {10.0f, 1}};
  for (const auto& [rate, delay] : cases) {
    // The extra 20 samples leave room for the echo of the impulse to appear after the delay.
    std::vector<float> impulse(delay + 20, 0.0f);
    impulse[0] = 1.0f;
    const auto dry =
        dsp::spatializeMonoVoice(impulse, rate, kOrigin, kRight, {0, 0, -1}, kStill, 0, 0.0f, 32.0f);
    const auto wet =
        dsp::spatializeMonoVoice(impulse, rate, kOrigin, kRight, {0, 0, -1}, kStill, 0, 0.5f, 32.0f);
    EXPECT_EQ(dry.echoEnergy, 0.0f);
    EXPECT_GT(wet.echoEnergy, 0.0f);
    // The dry and wet mixes differ only in wetness, so they must match exactly until the echo of
    // sample 0 arrives; the index of the first mismatch is the delay. The factor 2 picks the left
    // channel of each frame.
    std::size_t firstDifference = 0;
    while (firstDifference < impulse.size() &&
           dry.stereoInterleavedPCM[2 * firstDifference] == wet.stereoInterleavedPCM[2 * firstDifference]) {
      ++firstDifference;
    }
    EXPECT_EQ(firstDifference, delay) << rate;
  }
}

TEST(SpatialVoiceMixer, EmptyInputStillReportsTheGeometry) {
  // Distance, walls and pitch ratio depend on the geometry alone, so they are still filled in
  // without samples. Moving along +Z from -5 approaches the listener, hence q = 343 - 42 = 301.
  const auto mix =
      dsp::spatializeMonoVoice({}, 16000.0f, kOrigin, kRight, {0, 0, -5}, {0, 0, 10}, 1, 0.24f, 32.0f);
  EXPECT_TRUE(mix.stereoInterleavedPCM.empty());
  EXPECT_EQ(mix.leftRMS, 0.0f);
  EXPECT_EQ(mix.rightRMS, 0.0f);
  EXPECT_EQ(mix.echoEnergy, 0.0f);
  EXPECT_FLOAT_EQ(mix.distanceAttenuation, 1.0f / (1.0f + 0.14f * 25.0f));
  EXPECT_FLOAT_EQ(mix.wallCutoffHz, 3520.0f);
  EXPECT_FLOAT_EQ(mix.dopplerPitchRatio, 343.0f / 301.0f);  // approaching
}

TEST(SpatialVoiceMixer, LoudInputIsClippedToTheUnitRange) {
  // 2000 samples run past the 928-sample echo delay, so the echo is added on top of an already
  // overloaded signal before clipping.
  const std::vector<float> loud(2000, 50.0f);
  const auto mix =
      dsp::spatializeMonoVoice(loud, 16000.0f, kOrigin, kRight, {0, 0, -0.1f}, kStill, 0, 0.9f, 32.0f);
  ASSERT_EQ(mix.stereoInterleavedPCM.size(), 4000u);
  EXPECT_TRUE(allWithinUnitRange(mix.stereoInterleavedPCM));
  EXPECT_EQ(*std::max_element(mix.stereoInterleavedPCM.begin(), mix.stereoInterleavedPCM.end()), 1.0f);
}

TEST(SpatialVoiceMixer, DegenerateInputsNeverProduceNaN) {
  const std::vector<float> samples = voice();
  struct Case {
    const char* what;
    float rate;
    float3 speaker;
    int audible;  // 1 heard, 0 silent, -1 either
  };
  // A rate that is not finite and positive, or a distance that is not finite, must give silence of
  // the normal length. 3e38 is itself a valid float, but its square overflows to infinity. The
  // tiny positive rate is still usable and must be heard.
  const Case cases[] = {
      {"rate 0", 0.0f, {1, 0, -2}, 0},
      {"negative rate", -16000.0f, {1, 0, -2}, 0},
      {"NaN rate", kNaN, {1, 0, -2}, 0},
      {"infinite rate", kInf, {1, 0, -2}, 0},
      {"NaN position", 16000.0f, {kNaN, 0, -2}, 0},
      {"infinite position", 16000.0f, {kInf, 0, -2}, 0},
      {"position beyond float range", 16000.0f, {3e38f, 3e38f, 0}, 0},
      {"huge rate (the echo ring is bounded by the input)", 3e38f, {1, 0, -2}, -1},
      {"tiny rate", 1e-30f, {1, 0, -2}, 1},
  };
  for (const Case& c : cases) {
    const auto mix =
        dsp::spatializeMonoVoice(samples, c.rate, kOrigin, kRight, c.speaker, kStill, 0, 0.24f, 32.0f);
    ASSERT_EQ(mix.stereoInterleavedPCM.size(), 2 * samples.size()) << c.what;
    EXPECT_TRUE(allWithinUnitRange(mix.stereoInterleavedPCM)) << c.what;
    EXPECT_FALSE(std::isnan(mix.leftRMS) || std::isnan(mix.rightRMS) || std::isnan(mix.echoEnergy)) << c.what;
    EXPECT_FALSE(std::isnan(mix.distanceAttenuation) || std::isnan(mix.dopplerPitchRatio)) << c.what;
    if (c.audible >= 0) {
      // The speakers with usable positions stand to the right, so the right channel is the one
      // that shows whether anything was heard.
      EXPECT_EQ(mix.rightRMS > 0.0f, c.audible == 1) << c.what;
    }
  }
}

TEST(SpatialVoiceMixer, LoopbackMixOfTheDecodedTestVoiceLeansRight) {
  // The co-op voice self-test: the decoded test voice from 5.2 m right and 1 m ahead, no walls.
  const auto packet = KezIMAADPCMVoiceCodecV1170::encodeFloat32Packet(voice(), 16000);
  const auto decoded = KezIMAADPCMVoiceCodecV1170::decodeToFloat32(packet);
  ASSERT_TRUE(decoded);
  const auto mix = dsp::spatializeMonoVoice(decoded->samples, 16000.0f, kOrigin, kRight, {5.2f, 0, -1},
                                            kStill, 0, 0.24f, 32.0f);
  // The speaker is 5.2 / 5.295 = 0.982 of the way to the right, which makes the left gain about
  // 0.014 of the right one, in line with 0.0012 against 0.083.
  EXPECT_NEAR(mix.leftRMS, 0.0012f, 0.00005f);
  EXPECT_NEAR(mix.rightRMS, 0.083f, 0.0005f);
  EXPECT_LT(2.0f * mix.leftRMS, mix.rightRMS);
}

TEST(SpatialVoiceMixer, TestVoiceWave) {
  const auto wave = dsp::generateTestVoiceWave(440.0f, 0.5f, 16000.0f);
  ASSERT_EQ(wave.size(), 8000u);
  EXPECT_EQ(wave[0], 0.0f);
  const double t = 1.0 / 16000.0;
  // The wave sums two sines, the second at 2.15 times the requested pitch: 440 gives 946. Their
  // amplitudes 0.55 and 0.22 add up to the 0.77 bound checked below.
  EXPECT_NEAR(
      wave[1],
      0.55 * std::sin(2 * std::numbers::pi * 440 * t) + 0.22 * std::sin(2 * std::numbers::pi * 946 * t),
      1e-6);
  EXPECT_TRUE(std::all_of(wave.begin(), wave.end(), [](float v) { return std::fabs(v) <= 0.77f; }));

  EXPECT_EQ(dsp::generateTestVoiceWave(420.0f, 0.06f, 16000.0f).size(), 960u);
  EXPECT_TRUE(dsp::generateTestVoiceWave(440.0f, 0.0f, 16000.0f).empty());
  EXPECT_TRUE(dsp::generateTestVoiceWave(440.0f, -1.0f, 16000.0f).empty());
  // A duration that is zero, negative, NaN or infinite gives an empty wave, so it never reaches
  // the sample count as an invalid size.
  EXPECT_TRUE(dsp::generateTestVoiceWave(440.0f, kNaN, 16000.0f).empty());
  EXPECT_TRUE(dsp::generateTestVoiceWave(440.0f, kInf, 16000.0f).empty());
}

}  // namespace
