// The output device over SDL2 audio. SDL's audio thread calls the render callback; SDL converts
// our float frames to whatever the hardware takes.

#include <SDL.h>

#include <cstring>
#include <string>

#include "platform/audio/AudioDevice.h"

namespace platform::audio {

namespace {

// Frames SDL asks for per callback: about 12 ms at 44.1 kHz, short enough for a cue to start
// promptly and long enough not to starve on a busy machine.
constexpr Uint16 kCallbackFrames = 512;

enum SdlAudioErrorCode { kSubsystemUnavailable = 1, kDeviceUnavailable = 2, kAlreadyOpen = 3 };

class SdlAudioDevice final : public AudioDevice {
 public:
  ~SdlAudioDevice() override { close(); }

  Result<void> open(const AudioFormat& format, RenderCallback render) override {
    if (device_ != 0)
      return Result<void>::failure(makeError("audio", kAlreadyOpen, "the audio device is already open"));
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      return Result<void>::failure(
          makeError("audio", kSubsystemUnavailable, std::string("no audio driver: ") + SDL_GetError()));
    }
    render_ = std::move(render);
    channels_ = format.channelCount;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.sampleRateHz);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(format.channelCount);
    wanted.samples = kCallbackFrames;
    wanted.callback = &SdlAudioDevice::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
      const std::string reason = SDL_GetError();
      render_ = nullptr;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return Result<void>::failure(
          makeError("audio", kDeviceUnavailable, "no audio output device: " + reason));
    }
    SDL_PauseAudioDevice(device_, 0);
    return Result<void>::success();
  }

  void close() override {
    if (device_ == 0) return;
    // Closing waits for SDL's audio thread to leave the callback.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    render_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool isOpen() const override { return device_ != 0; }

 private:
  static void SDLCALL callback(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlAudioDevice*>(userdata);
    const std::uint32_t frameBytes = self->channels_ * static_cast<std::uint32_t>(sizeof(float));
    if (length <= 0 || frameBytes == 0) return;
    // SDL allocates the stream with SDL_malloc, so it is aligned for floats.
    self->render_(reinterpret_cast<float*>(stream), static_cast<std::uint32_t>(length) / frameBytes);
  }

  SDL_AudioDeviceID device_ = 0;
  RenderCallback render_;
  std::uint32_t channels_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> makeSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }

}  // namespace platform::audio
