/*
 * Validates audio formats and builds fixed-capacity buffers of float samples, one vector per
 * channel. Creation goes through a checking factory, so the private constructor allocates without
 * checks of its own. The vectors keep their full size, and the frame length only moves the end of
 * the spans handed out.
 */
#include "platform/audio/PcmBuffer.h"

#include <cmath>

namespace platform::audio {

namespace {
constexpr double kMaxSampleRateHz = 768'000.0;
constexpr std::uint32_t kMaxChannels = 8;
}  // namespace

std::optional<AudioFormat> AudioFormat::standard(double sampleRateHz, std::uint32_t channelCount) {
  if (!std::isfinite(sampleRateHz) || sampleRateHz <= 0.0 || sampleRateHz > kMaxSampleRateHz)
    return std::nullopt;
  if (channelCount == 0 || channelCount > kMaxChannels) return std::nullopt;
  return AudioFormat{sampleRateHz, channelCount};
}

std::optional<PcmBuffer> PcmBuffer::create(const AudioFormat& format, std::uint32_t frameCapacity) {
  if (frameCapacity == 0 || frameCapacity > kMaxFrameCapacity) return std::nullopt;
  // AudioFormat is a plain struct anyone can fill, so it is checked again. This guarantees at
  // least one channel, which AudioPlayerNode::mixInto() needs when it subtracts 1 from the count.
  if (!AudioFormat::standard(format.sampleRateHz, format.channelCount)) return std::nullopt;
  return PcmBuffer(format, frameCapacity);
}

PcmBuffer::PcmBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format),
      frameCapacity_(frameCapacity),
      planes_(format.channelCount, std::vector<float>(frameCapacity, 0.0f)) {}

bool PcmBuffer::setFrameLength(std::uint32_t frames) {
  if (frames > frameCapacity_) return false;
  // Nothing is cleared, so growing the length again exposes samples written earlier.
  frameLength_ = frames;
  return true;
}

std::span<float> PcmBuffer::channelData(std::uint32_t channel) {
  if (channel >= planes_.size()) return {};
  return std::span<float>(planes_[channel].data(), frameLength_);
}

std::span<const float> PcmBuffer::channelData(std::uint32_t channel) const {
  if (channel >= planes_.size()) return {};
  return std::span<const float>(planes_[channel].data(), frameLength_);
}

}  // namespace platform::audio
