#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioOutput.h"
#include "studio/music/KezMusicIntensityStateV950.h"

// What one synthesised loop was made of.
struct KezAdaptiveMusicMixSnapshotV950 {
  KezMusicIntensityStateV950 state = KezMusicIntensityStateV950::ambientExploration;
  double bpm = 0;
  float padGain = 0;
  float pulseBassGain = 0;
  float percussionGain = 0;
  float leadBrassGain = 0;
  double sampleRateHz = 0;
  // Root mean square level of the whole loop over both channels.
  float synthesizedPeakRMS = 0;

  bool operator==(const KezAdaptiveMusicMixSnapshotV950&) const = default;
};

// Gains of the four stems of one state.
struct KezMusicStemGainsV950 {
  float pad = 0;
  float bass = 0;
  float perc = 0;
  float lead = 0;

  bool operator==(const KezMusicStemGainsV950&) const = default;
};

// A synthesised stereo loop and its description.
struct KezSynthesizedStemBufferV950 {
  std::vector<float> samplesL;
  std::vector<float> samplesR;
  KezAdaptiveMusicMixSnapshotV950 snapshot;
};

// The background score: a four-second loop synthesised from four procedural stems (pad chord,
// pulsing bass, kick, lead brass) with a tempo and gains per intensity state, played endlessly on a
// player node of its own audio engine. There is no stop: a later start replaces the loop at once.
//
// Threading: startAdaptiveScore() runs on the main thread (it synthesises there). The state and
// tempo may be set and read from any thread.
class KezSoundKez4AdaptiveMusicEngineV950 {
 public:
  // The process's score on the system's sound output, made on first use.
  static KezSoundKez4AdaptiveMusicEngineV950& shared();

  // A score of its own that plays through `output` (tests render it offline).
  explicit KezSoundKez4AdaptiveMusicEngineV950(std::shared_ptr<platform::audio::AudioOutput> output);
  KezSoundKez4AdaptiveMusicEngineV950(const KezSoundKez4AdaptiveMusicEngineV950&) = delete;
  KezSoundKez4AdaptiveMusicEngineV950& operator=(const KezSoundKez4AdaptiveMusicEngineV950&) = delete;

  // Sets the state and its tempo.
  void setIntensity(KezMusicIntensityStateV950 state);
  static KezMusicStemGainsV950 stemGains(KezMusicIntensityStateV950 state);

  // Sets the state, then synthesises durationSec of it at sampleRate: at least 1024 frames (also
  // for a duration or rate that is not a number), at most PcmBuffer::kMaxFrameCapacity. A sample
  // that comes out as not-a-number (a rate of 0) is written as silence.
  KezSynthesizedStemBufferV950 synthesizeStemBuffer(KezMusicIntensityStateV950 state, double durationSec,
                                                    double sampleRate);

  // Sets the state; unless dryRun, synthesises its loop and plays it, looping, in place of the one
  // playing. Reports nothing.
  void startAdaptiveScore(KezMusicIntensityStateV950 state, bool dryRun);

  KezMusicIntensityStateV950 currentState() const;
  double targetBPM() const;
  // True once a loop plays on an audio engine that runs; an engine that could not start (no sound
  // output) leaves it false, and the next non-dry start tries again.
  bool isPlaying() const { return isPlaying_.load(); }
  // Whether a non-dry start has built the audio engine.
  bool hasAudioEngine() const { return audioEngine_ != nullptr; }

 private:
  const std::shared_ptr<platform::audio::AudioOutput> output_;
  mutable std::mutex lock_;
  KezMusicIntensityStateV950 currentState_ = KezMusicIntensityStateV950::ambientExploration;
  // Belongs to no state: it holds only until the first state is set.
  double targetBPM_ = 92;
  std::atomic<bool> isPlaying_{false};
  std::unique_ptr<platform::audio::AudioEngine> audioEngine_;
  std::shared_ptr<platform::audio::AudioPlayerNode> playerNode_;
};
