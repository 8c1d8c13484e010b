#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/PcmBuffer.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Result.h"

namespace platform::audio {

class AudioEngine;

// Where the mixes of running engines meet: one sound output shared by every engine built on it, so
// the cues and the score play through one device and one capture tap hears them all.
//
// A device output opens its device when the first engine starts and closes it when the last one
// stops. An offline output has no device: renderOffline() pulls the mix, as the device would, for
// tests and for rendering to a file.
//
// Threading: all methods may be called from any thread except the output's own render thread (the
// device's callback, or the caller of renderOffline()).
class AudioOutput : public std::enable_shared_from_this<AudioOutput> {
 public:
  // Called with each rendered block of interleaved frames, after mixing and clamping, on the
  // render thread. It must return quickly and must not call back into the output or its engines.
  using TapBlock = std::function<void(std::span<const float> interleaved, const AudioFormat& format)>;

  static std::shared_ptr<AudioOutput> withDevice(std::unique_ptr<AudioDevice> device,
                                                 AudioFormat format = AudioFormat{});
  static std::shared_ptr<AudioOutput> offline(AudioFormat format = AudioFormat{});
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  const AudioFormat& format() const { return format_; }
  bool isOffline() const { return device_ == nullptr; }
  bool isDeviceOpen() const;

  // Offline outputs only (a broken contract on a device output): mixes the next frameCount frames
  // of every running engine and returns them interleaved.
  std::vector<float> renderOffline(std::uint32_t frameCount);

  // Hears every block rendered from now until the returned handle is cancelled or destroyed; once
  // cancel() returns the block is not running and is never called again.
  [[nodiscard]] Cancellable installTap(TapBlock block);

  // Frames rendered since the output was made.
  std::uint64_t renderedFrameCount() const { return renderedFrames_.load(); }

 private:
  friend class AudioEngine;

  AudioOutput(std::unique_ptr<AudioDevice> device, AudioFormat format);

  Result<void> addSource(AudioEngine* engine);
  void removeSource(AudioEngine* engine);
  void render(float* interleaved, std::uint32_t frameCount);
  void removeTap(std::uint64_t id);

  const AudioFormat format_;
  // Serialises opening and closing the device. Never held by the render thread, which waits on
  // mutex_ alone, so closing the device (which waits for that thread) cannot deadlock.
  std::mutex deviceMutex_;
  std::unique_ptr<AudioDevice> device_;
  mutable std::mutex mutex_;
  std::vector<AudioEngine*> sources_;
  struct Tap {
    std::uint64_t id;
    TapBlock block;
  };
  std::vector<Tap> taps_;
  std::uint64_t nextTapId_ = 1;
  std::atomic<std::uint64_t> renderedFrames_{0};
};

// The process's sound output: SDL2 audio at 44.1 kHz stereo. Made on first use and never destroyed,
// so engines that live until exit can still stop cleanly.
std::shared_ptr<AudioOutput> systemAudioOutput();

}  // namespace platform::audio
