#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/foundation/Result.h"

namespace platform::audio {

// The seam to the machine's microphone: a device that delivers mono float blocks on its own
// capture thread. One backend per system library (SDL2 here).
class AudioCaptureDevice {
 public:
  // Called on the capture thread with one block of mono samples at the device's rate. Must return
  // quickly.
  using CaptureCallback = std::function<void(std::span<const float> mono, double sampleRateHz)>;

  virtual ~AudioCaptureDevice() = default;

  // Opens the default microphone at its own rate (or preferredRateHz, when not 0, if the device
  // takes it) and starts delivering blocks of blockFrames. Returns the rate in use. Fails with
  // domain "audio" when the machine has no microphone.
  virtual Result<double> open(double preferredRateHz, std::uint32_t blockFrames,
                              CaptureCallback callback) = 0;
  // Stops capturing. Once it returns the callback is not running and is never called again. Must
  // not be called from inside the callback.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
};

// The default capture device through SDL2 (its driver as SDL chooses: SDL_AUDIODRIVER, else the
// first that works; the "disk" driver reads SDL_DISKAUDIOFILEIN as raw samples).
std::unique_ptr<AudioCaptureDevice> makeSdlAudioCaptureDevice();

// Sample-rate conversion of interleaved float audio with a proper low-pass (libswresample), for
// streams that arrive block by block.
class AudioResampler {
 public:
  // nullptr for rates that are not positive whole numbers below 1 MHz or channel counts outside 1-8.
  static std::unique_ptr<AudioResampler> make(double fromHz, double toHz, std::uint32_t channelCount);
  virtual ~AudioResampler() = default;
  // Converts the next block; returns the interleaved frames ready so far (the filter holds back a
  // few milliseconds, which later blocks or flush() release).
  virtual std::span<const float> process(std::span<const float> interleaved) = 0;
  // Releases what the filter still holds.
  virtual std::span<const float> flush() = 0;
  // Starts a new stream with nothing held from the last one; the filter is kept, so this is much
  // cheaper than making a new resampler.
  virtual bool reset() = 0;
};

}  // namespace platform::audio
