/*
 * Synthesises a stereo loop for an intensity state and plays it. The state picks a tempo, stem
 * gains and a three-note chord; synthesizeStemBuffer mixes pad, bass, percussion and lead from
 * them, and startAdaptiveScore copies the result into an audio buffer and loops it on a player
 * node. The audio engine and node are made by the first start that reaches playback, then reused.
 * The lock guards the current state and tempo, not the synthesis or the playback objects.
 */
#include "studio/music/KezSoundKez4AdaptiveMusicEngineV950.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/PcmBuffer.h"

namespace {

struct StateRow {
  double bpm;
  KezMusicStemGainsV950 gains;
};

// The one table behind both setIntensity and stemGains, so tempo and gains for a state cannot
// drift apart. A value outside the enumerators gets the ambientExploration row.
StateRow rowFor(KezMusicIntensityStateV950 state) {
  switch (state) {
    case KezMusicIntensityStateV950::ambientExploration:
      return {88, {0.48f, 0.24f, 0.08f, 0.14f}};
    case KezMusicIntensityStateV950::coastalSerene:
      return {78, {0.42f, 0.14f, 0.00f, 0.18f}};
    case KezMusicIntensityStateV950::tensionPulse:
      return {108, {0.52f, 0.78f, 0.48f, 0.30f}};
    case KezMusicIntensityStateV950::combatDrive:
      return {128, {0.64f, 0.92f, 0.95f, 0.78f}};
    case KezMusicIntensityStateV950::heroicBossBrass:
      return {138, {0.78f, 1.00f, 1.00f, 1.00f}};
    case KezMusicIntensityStateV950::victoryResolve:
      return {104, {0.68f, 0.42f, 0.35f, 0.75f}};
  }
  return {88, {0.48f, 0.24f, 0.08f, 0.14f}};
}

struct Chord {
  float root;
  float middle;
  float low;
};

// Here root is the highest of the three frequencies and low the lowest. The two chords share 220
// and 174.61 Hz and differ in the third note.
Chord chordFor(KezMusicIntensityStateV950 state) {
  const bool bright = state == KezMusicIntensityStateV950::coastalSerene ||
                      state == KezMusicIntensityStateV950::victoryResolve;
  return bright ? Chord{261.63f, 220.0f, 174.61f} : Chord{220.0f, 174.61f, 146.83f};
}

constexpr std::size_t kMinFrames = 1024;
constexpr double kLoopDurationSec = 4.0;
constexpr double kLoopSampleRateHz = 44'100.0;
constexpr float kLoopVolume = 0.24f;

std::size_t frameCountFor(double durationSec, double sampleRate) {
  const double frames = durationSec * sampleRate;
  // Written as a negation so that a not-a-number product also gets the minimum. At 44,100 Hz, 0.01
  // s is 441 frames and becomes 1024, while 4 s gives 176,400.
  if (!(frames >= static_cast<double>(kMinFrames))) return kMinFrames;
  // The cap comes before the cast because converting a double too large for the integer type is
  // undefined; an infinite length ends up at the cap.
  return static_cast<std::size_t>(
      std::min(frames, static_cast<double>(platform::audio::PcmBuffer::kMaxFrameCapacity)));
}

// Not-a-number is tested first because std::clamp would return it unchanged.
float clampSample(float sample) { return std::isnan(sample) ? 0.0f : std::clamp(sample, -0.95f, 0.95f); }

}  // namespace

KezSoundKez4AdaptiveMusicEngineV950& KezSoundKez4AdaptiveMusicEngineV950::shared() {
  static KezSoundKez4AdaptiveMusicEngineV950 instance(platform::audio::systemAudioOutput());
  return instance;
}

KezSoundKez4AdaptiveMusicEngineV950::KezSoundKez4AdaptiveMusicEngineV950(
    std::shared_ptr<platform::audio::AudioOutput> output)
    : output_(std::move(output)) {}

void KezSoundKez4AdaptiveMusicEngineV950::setIntensity(KezMusicIntensityStateV950 state) {
  // State and tempo change under one lock, so neither is visible half updated. The two getters
  // lock separately, so a pair of calls may straddle a change.
  std::lock_guard guard(lock_);
  currentState_ = state;
  targetBPM_ = rowFor(state).bpm;
}

KezMusicStemGainsV950 KezSoundKez4AdaptiveMusicEngineV950::stemGains(KezMusicIntensityStateV950 state) {
  return rowFor(state).gains;
}

KezMusicIntensityStateV950 KezSoundKez4AdaptiveMusicEngineV950::currentState() const {
  std::lock_guard guard(lock_);
  return currentState_;
}

double KezSoundKez4AdaptiveMusicEngineV950::targetBPM() const {
  std::lock_guard guard(lock_);
  return targetBPM_;
}

KezSynthesizedStemBufferV950 KezSoundKez4AdaptiveMusicEngineV950::synthesizeStemBuffer(
    KezMusicIntensityStateV950 state, double durationSec, double sampleRate) {
  // Synthesis is not a pure query: it also makes this the current state and sets the target tempo.
  setIntensity(state);
  const std::size_t frames = frameCountFor(durationSec, sampleRate);
  const KezMusicStemGainsV950 gains = stemGains(state);
  KezSynthesizedStemBufferV950 out;
  out.samplesL.assign(frames, 0.0f);
  out.samplesR.assign(frames, 0.0f);

  // The loop is synthesised in single precision throughout, with 2π as this constant.
  const float twoPi = 6.283185f;
  const Chord chord = chordFor(state);
  const float omegaRoot = twoPi * chord.root;
  const float omegaMiddle = twoPi * chord.middle;
  const float omegaLow = twoPi * chord.low;
  const double bpm = targetBPM();
  const float beatsPerSec = static_cast<float>(bpm / 60.0);
  const float rate = static_cast<float>(sampleRate);

  double energy = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    // Time is derived from the index instead of being summed, so rounding errors do not pile up. A
    // sample rate of 0 makes it not-a-number or infinite, and clampSample turns the result into
    // silence.
    const float t = static_cast<float>(i) / rate;
    // The weights of each side add up to 1, so the pad stays within -1 to 1. Slightly different
    // tunings, such as 220 against 220.44 Hz, set the sides apart.
    const float padLeft = 0.30f * std::sin(omegaMiddle * t) + 0.45f * std::sin(omegaLow * t) +
                          0.25f * std::sin(1.003f * omegaRoot * t);
    const float padRight = 0.45f * std::sin(0.998f * omegaLow * t) +
                           0.30f * std::sin(1.002f * omegaMiddle * t) + 0.25f * std::sin(omegaRoot * t);
    // Two decaying notes per beat, an octave below the low voice.
    const float pulseBass = gains.bass * 0.55f * std::exp(-4.5f * std::fmod(2.0f * beatsPerSec * t, 1.0f)) *
                            std::sin(twoPi * (chord.low / 2.0f) * t);
    // A kick whose pitch drops over the start of every beat.
    const float phase = std::fmod(beatsPerSec * t, 1.0f);
    // The pitch factor falls from 150 at the start of a beat towards 55. The sine starts at 0 and
    // the envelope has dropped to about 0.0001 by the end, so the wrap to the next beat makes no
    // audible jump.
    const float percussion = gains.perc * 0.5f * std::exp(-9.0f * phase) *
                             std::sin(phase * twoPi * (55.0f + 95.0f * std::exp(-24.0f * phase)));
    // Two tones, one and two octaves above the root, whose level swells slowly between 0.24 and 1,
    // about every 2.9 s.
    const float leadBrass =
        gains.lead * 0.46f *
        (std::sin(twoPi * 2.0f * chord.root * t) + 0.42f * std::sin(twoPi * 4.0f * chord.root * t)) *
        (0.62f + 0.38f * std::sin(2.2f * t));
    // Bass, percussion and lead are the same on both sides; only the pad differs. The 0.55 lowers
    // the sum before the hard limit at 0.95.
    const float left = clampSample(0.55f * (gains.pad * padLeft + pulseBass + percussion + leadBrass));
    const float right = clampSample(0.55f * (gains.pad * padRight + pulseBass + percussion + leadBrass));
    out.samplesL[i] = left;
    out.samplesR[i] = right;
    // Widened before squaring so that the long running sum keeps its precision.
    const double l = left;
    const double r = right;
    energy += (l * l + r * r) / 2.0;
  }

  // The last value is the root mean square over both channels, taken after limiting: a constant
  // 0.5 on both sides would give 0.5. The frame count is at least 1024, so the division is
  // defined.
  out.snapshot = KezAdaptiveMusicMixSnapshotV950{
      state,      bpm,
      gains.pad,  gains.bass,
      gains.perc, gains.lead,
      sampleRate, static_cast<float>(std::sqrt(energy / static_cast<double>(frames)))};
  return out;
}

void KezSoundKez4AdaptiveMusicEngineV950::startAdaptiveScore(KezMusicIntensityStateV950 state, bool dryRun) {
  setIntensity(state);
  // A dry run still records the state and tempo but synthesises nothing and leaves the playback
  // objects and isPlaying_ alone.
  if (dryRun) return;

  const KezSynthesizedStemBufferV950 loop = synthesizeStemBuffer(state, kLoopDurationSec, kLoopSampleRateHz);
  const auto format = platform::audio::AudioFormat::standard(kLoopSampleRateHz, 2);
  // Leaving here, or when no buffer can be made, happens before the player is touched, so a loop
  // already playing goes on and isPlaying_ keeps its value.
  if (!format) return;
  const auto frames = static_cast<std::uint32_t>(loop.samplesL.size());
  auto buffer = platform::audio::PcmBuffer::create(*format, frames);
  if (!buffer) return;
  buffer->setFrameLength(frames);
  std::copy(loop.samplesL.begin(), loop.samplesL.end(), buffer->channelData(0).begin());
  std::copy(loop.samplesR.begin(), loop.samplesR.end(), buffer->channelData(1).begin());

  if (!audioEngine_) {
    audioEngine_ = std::make_unique<platform::audio::AudioEngine>(output_);
    playerNode_ = std::make_shared<platform::audio::AudioPlayerNode>();
    audioEngine_->attach(playerNode_);
    // An output whose mixer cannot take the loop's format never sounds it; isPlaying stays false.
    (void)audioEngine_->connect(*playerNode_, *format);
  }
  // A start failure is not reported, but the score does not claim to play on an engine that is
  // not running; each later non-dry start tries again.
  (void)audioEngine_->start();

  // The node is reused between starts, so the old loop is stopped before the new one is scheduled.
  playerNode_->stop();
  // The shared pointer takes over the samples, so they can outlive this call; the local buffer
  // must not be used after the move.
  playerNode_->scheduleBuffer(std::make_shared<const platform::audio::PcmBuffer>(std::move(*buffer)),
                              platform::audio::ScheduleOptions::loops);
  playerNode_->setVolume(kLoopVolume);
  playerNode_->play();
  // Taken from the engine's actual condition after play(), so a failed start or connection reads
  // as not playing, even if an earlier start had succeeded.
  isPlaying_.store(audioEngine_->isRunning() && audioEngine_->isConnected(*playerNode_));
}
