#include "engine/sound/VistrelProceduralSoundCues.h"

#include <algorithm>
#include <cmath>

namespace vistrel_sound_cues {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// 523.25 Hz and 659.25 Hz as angular frequencies.
constexpr double kOmegaC5 = 3287.6767119817187;
constexpr double kOmegaE5 = 4142.189913758142;
}  // namespace

std::uint32_t frameCount(std::int64_t kind) { return kind == kChime ? 19'845u : 8'820u; }

double sample(std::int64_t kind, double t) {
  double s = 0.0;
  switch (kind) {
    case kThud:
      s = std::exp(-14.0 * t) * std::sin(kTwoPi * t * (110.0 + 60.0 * std::exp(-20.0 * t))) * 0.35;
      break;
    case kChime:
      s = std::exp(-5.0 * t) * (std::sin(kOmegaC5 * t) + std::sin(kOmegaE5 * t)) * 0.22;
      break;
    case kSweep:
      // The phase t * (240 - 220t) has the slope 240 - 440t, so the pitch falls from 240 Hz to 152
      // Hz over the cue's 0.2 s.
      s = std::exp(-8.0 * t) * std::sin(kTwoPi * t * (240.0 - 220.0 * t)) * 0.36;
      break;
    default:
      s = std::exp(-22.0 * t) * std::sin(kOmegaE5 * t) * 0.26;
      break;
  }
  // With the present gains the bound is not reached for t >= 0: the loudest cue, the chime, stays
  // within 2 x 0.22 = 0.44.
  return std::clamp(s, -kPeak, kPeak);
}

std::optional<platform::audio::PcmBuffer> synthesize(std::int64_t kind) {
  const std::uint32_t frames = frameCount(kind);
  const auto format = platform::audio::AudioFormat::standard(kSampleRateHz, 2);
  if (!format) return std::nullopt;
  auto buffer = platform::audio::PcmBuffer::create(*format, frames);
  if (!buffer) return std::nullopt;
  buffer->setFrameLength(frames);
  const auto left = buffer->channelData(0);
  const auto right = buffer->channelData(1);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto value = static_cast<float>(sample(kind, static_cast<double>(i) / kSampleRateHz));
    left[i] = value;
    right[i] = value;
  }
  return buffer;
}

}  // namespace vistrel_sound_cues

VistrelProceduralSoundCues::VistrelProceduralSoundCues(std::shared_ptr<platform::audio::AudioOutput> output)
    : synthEngine_(std::move(output)) {}

void VistrelProceduralSoundCues::playMusicalCue(std::int64_t kind, bool muted) {
  if (muted) return;
  if (!synthReady_) {
    synthEngine_.attach(synthNode_);
    const auto format = platform::audio::AudioFormat::standard(vistrel_sound_cues::kSampleRateHz, 2);
    if (format) (void)synthEngine_.connect(*synthNode_, *format);
    // Not retried: a machine without sound output stays silent for the rest of the session.
    (void)synthEngine_.start();
    synthReady_ = true;
  }
  if (!synthEngine_.isRunning()) return;
  auto buffer = vistrel_sound_cues::synthesize(kind);
  if (!buffer) return;
  // A new cue takes the place of any still waiting: cues of one frame collapse into the latest,
  // and a burst (a flood of packets) neither grows the queue nor sounds seconds late.
  synthNode_->scheduleInPlaceOfWaiting(
      std::make_shared<const platform::audio::PcmBuffer>(std::move(*buffer)));
  synthNode_->play();
}
