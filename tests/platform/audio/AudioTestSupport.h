#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/PcmBuffer.h"

namespace platform::audio::testing {

// A buffer whose sample at (frame, channel) is `sample(frame, channel)`.
inline std::shared_ptr<const PcmBuffer> makeBuffer(
    std::uint32_t frames, std::uint32_t channels,
    const std::function<float(std::uint32_t, std::uint32_t)>& sample, double rateHz = 44'100.0) {
  auto buffer = PcmBuffer::create(AudioFormat{rateHz, channels}, frames);
  buffer->setFrameLength(frames);
  for (std::uint32_t c = 0; c < channels; ++c) {
    auto plane = buffer->channelData(c);
    for (std::uint32_t f = 0; f < frames; ++f) plane[f] = sample(f, c);
  }
  return std::make_shared<const PcmBuffer>(std::move(*buffer));
}

// Renders `frames` frames from an offline output in blocks of `blockFrames`, the way a device pulls
// them, and returns them interleaved.
inline std::vector<float> renderInBlocks(AudioOutput& output, std::uint32_t frames,
                                         std::uint32_t blockFrames) {
  std::vector<float> all;
  while (frames > 0) {
    const std::uint32_t take = std::min(frames, blockFrames);
    const std::vector<float> block = output.renderOffline(take);
    all.insert(all.end(), block.begin(), block.end());
    frames -= take;
  }
  return all;
}

}  // namespace platform::audio::testing
