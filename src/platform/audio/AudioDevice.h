#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio/PcmBuffer.h"
#include "platform/foundation/Result.h"

namespace platform::audio {

// The seam to the machine's sound output: a device that pulls interleaved float frames from a
// render callback on its own thread. One backend per system library (SDL2 here).
class AudioDevice {
 public:
  // Fills `interleaved` (frameCount frames of the opened format's channels) completely.
  using RenderCallback = std::function<void(float* interleaved, std::uint32_t frameCount)>;

  virtual ~AudioDevice() = default;

  // Opens the device in `format` (converting to the hardware's own format where they differ) and
  // starts pulling through `render`. Fails with domain "audio" when the machine has no usable
  // output; the device is then closed.
  virtual Result<void> open(const AudioFormat& format, RenderCallback render) = 0;
  // Stops pulling. Once it returns, the render callback is not running and is never called again.
  // Must not be called from inside the render callback.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
};

// The default output device through SDL2 audio (its driver chosen as SDL chooses: the
// SDL_AUDIODRIVER environment variable, else the first that works).
std::unique_ptr<AudioDevice> makeSdlAudioDevice();

}  // namespace platform::audio
