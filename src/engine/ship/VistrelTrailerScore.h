#pragma once

// The trailer's procedural score: a two-voice pad under a four-note bell arpeggio with four
// falling impact hits, faded in and out, as interleaved stereo 16-bit samples at 44.1 kHz; and the
// packing of a slice of it into the audio buffers the trailer's writer takes. Both are pure.

#include <cstdint>
#include <optional>
#include <vector>

struct VistrelAudioSampleBuffer {
  // Linear PCM, two channels, signed 16-bit, interleaved (4 bytes a frame).
  double sampleRate = 0;
  std::int64_t frameCount = 0;
  // Presentation time as value / timescale: the first frame over the rate as a whole number.
  std::int64_t presentationTimeValue = 0;
  std::int32_t presentationTimeScale = 0;
  std::vector<std::int16_t> samples;

  double presentationTimeSec() const {
    return presentationTimeScale > 0 ? static_cast<double>(presentationTimeValue) / presentationTimeScale : 0;
  }
};

namespace VistrelSubmissionMediaForge {

inline constexpr int kTrailerScoreSampleRate = 44100;

// 2 x floor(durationSeconds x 44100) samples; empty for a duration that is 0, negative or not
// finite.
std::vector<std::int16_t> synthesizeStereoPCMInt16(double durationSeconds);

// Frames [startFrame, startFrame + frameCount) of the score, cut at its end; none when that range
// is empty, starts before frame 0, or the rate is not a positive whole-number-sized value.
std::optional<VistrelAudioSampleBuffer> makeAudioSampleBufferInt16(const std::vector<std::int16_t>& samples,
                                                                   std::int64_t startFrame,
                                                                   std::int64_t frameCount, double sr);

}  // namespace VistrelSubmissionMediaForge
