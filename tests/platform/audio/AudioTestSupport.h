#pragma once

// Helpers shared by the tests of everything that plays through the audio layer.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// Polls `done` until it holds or timeoutSec of real time passed; true when it held. For waiting on
// the device's thread, never for timing.
inline bool waitFor(const std::function<bool()>& done, double timeoutSec = 60.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether SDL will open its dummy driver, as the test environment asks (SDL_AUDIODRIVER=dummy).
inline bool usingDummyAudioDriver() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return driver != nullptr && std::string(driver) == "dummy";
}

// Names an SDL audio driver for the life of the guard; a driver that does not exist stands for a
// machine without sound output.
class ScopedAudioDriver {
 public:
  explicit ScopedAudioDriver(const char* driver) {
    if (const char* old = std::getenv("SDL_AUDIODRIVER")) previous_ = old;
    setenv("SDL_AUDIODRIVER", driver, 1);
  }
  ~ScopedAudioDriver() {
    if (previous_) {
      setenv("SDL_AUDIODRIVER", previous_->c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }
  ScopedAudioDriver(const ScopedAudioDriver&) = delete;
  ScopedAudioDriver& operator=(const ScopedAudioDriver&) = delete;

 private:
  std::optional<std::string> previous_;
};

inline constexpr const char* kNoSuchAudioDriver = "no-such-audio-driver";

}  // namespace platform::audio::testing
