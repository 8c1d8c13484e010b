/*
 * Builds a piece of music from formulas, one frame at a time, and cuts buffers out of the result.
 * For each frame the synthesis adds a separate pad for left and right to a hit and a bell note
 * shared by both, scales the sum by a fade and turns it into integers. The buffer function takes
 * such interleaved samples plus a frame range and stamps the slice with its start. Neither
 * function keeps state, so slices can be taken in any order.
 */
#include "engine/ship/VistrelTrailerScore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace VistrelSubmissionMediaForge {
namespace {

constexpr double kRate = kTrailerScoreSampleRate;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kImpactStarts[] = {0.05, 3.75, 7.5, 11.5};
constexpr double kImpactLengthSec = 0.7;
constexpr double kArpeggioHz[] = {523.25, 659.25, 783.99, 1046.5};
constexpr double kClip = 0.92;

// NaN fails the comparison and so takes the upper limit, which keeps the cast defined. The limits
// are ±30145 (0.92 x 32767 = 30145.64, cut).
std::int16_t toSample(double x) {
  const double clipped = x < kClip ? std::max(x, -kClip) * 32767.0 : kClip * 32767.0;
  return static_cast<std::int16_t>(clipped);  // truncation toward zero
}

}  // namespace

std::vector<std::int16_t> synthesizeStereoPCMInt16(double durationSeconds) {
  if (!std::isfinite(durationSeconds) || durationSeconds <= 0) return {};
  const double frames = std::floor(durationSeconds * kRate);
  // A score longer than memory could hold is a broken request, not something to try.
  if (frames > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return {};
  const auto n = static_cast<std::size_t>(frames);
  std::vector<std::int16_t> out(2 * n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double padL = 0.08 * std::sin(821.9034700321616 * t) + 0.05 * std::sin(1231.5043202071988 * t);
    const double padR =
        0.08 * std::sin(821.9034700321616 * t + 0.25) + 0.05 * std::sin(1551.569779754927 * t);
    double hit = 0;
    for (double start : kImpactStarts) {
      if (start <= t && t < start + kImpactLengthSec) {
        const double tau = t - start;
        hit += 0.36 * std::exp(-9 * tau) * std::sin(kTwoPi * tau * (72 + 42 * std::exp(-18 * tau)));
      }
    }
    // Four notes a second, in a loop: at t = 1.3 floor(5.2) is 5, and 5 % 4 picks 659.25 Hz. The
    // fmod below restarts the decay at each note.
    const int note = static_cast<int>(std::floor(4 * t)) % 4;
    const double arp = 0.14 * std::exp(-14 * std::fmod(t, 0.25)) * std::sin(kTwoPi * kArpeggioHz[note] * t);
    // In a score shorter than 0.9 s the two fades overlap and multiply, so full level is never
    // reached.
    const double env = std::min(t / 0.35, 1.0) * std::min((durationSeconds - t) / 0.55, 1.0);
    out[2 * i] = toSample(env * (padL + hit + arp));
    out[2 * i + 1] = toSample(env * (padR + hit + arp));
  }
  return out;
}

std::optional<VistrelAudioSampleBuffer> makeAudioSampleBufferInt16(const std::vector<std::int16_t>& samples,
                                                                   std::int64_t startFrame,
                                                                   std::int64_t frameCount, double sr) {
  // Frames are counted in 64-bit arithmetic so that no start or count can reach outside the score.
  const auto totalFrames = static_cast<std::int64_t>(samples.size() / 2);
  if (startFrame < 0 || frameCount <= 0 || startFrame >= totalFrames) return std::nullopt;
  if (!std::isfinite(sr) || sr < 1 || sr > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  // Compared by subtraction because startFrame + frameCount could overflow: of 1000 frames, start
  // 900 and count 200 end at 1000, giving 100 frames.
  const std::int64_t endFrame = frameCount > totalFrames - startFrame ? totalFrames : startFrame + frameCount;

  VistrelAudioSampleBuffer buffer;
  buffer.sampleRate = sr;
  buffer.frameCount = endFrame - startFrame;
  buffer.presentationTimeValue = startFrame;
  buffer.presentationTimeScale = static_cast<std::int32_t>(sr);
  buffer.samples.assign(samples.begin() + 2 * startFrame, samples.begin() + 2 * endFrame);
  return buffer;
}

}  // namespace VistrelSubmissionMediaForge
