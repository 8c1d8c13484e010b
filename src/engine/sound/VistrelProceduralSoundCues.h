#pragma once

// The engine's sound cues: no sound files, each cue is synthesised on the spot into a short stereo
// buffer and queued on one player node. A cue never cuts the one playing short; a newer cue takes
// the place of one still waiting, so at most one waits and never longer than the playing cue lasts. The
// session host owns one of these (its synth engine, synth node and ready flag).

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayerNode.h"
#include "platform/audio/PcmBuffer.h"

namespace vistrel_sound_cues {

// Cue kinds as the world and the host name them; any other value is the short high ping.
inline constexpr std::int64_t kThud = 0;   // low thud with a falling pitch
inline constexpr std::int64_t kChime = 2;  // two-note chime
inline constexpr std::int64_t kSweep = 3;  // falling sweep

inline constexpr double kSampleRateHz = 44'100.0;
// The loudest sample any cue may reach.
inline constexpr double kPeak = 0.85;

// 19,845 frames (0.45 s) for the chime, 8,820 (0.2 s) for every other kind.
std::uint32_t frameCount(std::int64_t kind);
// The cue's sample at t seconds, clamped to ±kPeak, computed in double precision.
double sample(std::int64_t kind, double t);
// The whole cue as a 44.1 kHz stereo buffer with the same samples in both channels; nullopt if the
// buffer cannot be made.
std::optional<platform::audio::PcmBuffer> synthesize(std::int64_t kind);

}  // namespace vistrel_sound_cues

// The host's cue voice: an audio engine with one player node, built by the first cue that is not
// muted. Main thread only.
class VistrelProceduralSoundCues {
 public:
  explicit VistrelProceduralSoundCues(
      std::shared_ptr<platform::audio::AudioOutput> output = platform::audio::systemAudioOutput());
  VistrelProceduralSoundCues(const VistrelProceduralSoundCues&) = delete;
  VistrelProceduralSoundCues& operator=(const VistrelProceduralSoundCues&) = delete;

  // Synthesises the cue of `kind` and queues it behind the cue playing, in place of any waiting. Muted:
  // nothing is made or played. The first cue attaches and connects the node and starts the engine, once: a
  // start that fails is not retried, and every cue after it is dropped silently (not queued, so a
  // long session on a machine without sound output does not pile up buffers).
  void playMusicalCue(std::int64_t kind, bool muted = false);

  platform::audio::AudioEngine& synthEngine() { return synthEngine_; }
  const platform::audio::AudioPlayerNode& synthNode() const { return *synthNode_; }
  // The audio graph has been built and its start attempted.
  bool synthReady() const { return synthReady_; }

 private:
  platform::audio::AudioEngine synthEngine_;
  std::shared_ptr<platform::audio::AudioPlayerNode> synthNode_ =
      std::make_shared<platform::audio::AudioPlayerNode>();
  bool synthReady_ = false;
};
