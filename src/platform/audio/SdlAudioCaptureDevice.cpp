// The microphone over SDL2 audio capture. SDL's capture thread calls the callback; SDL converts
// the hardware's format to mono float.

#include <SDL.h>

#include <algorithm>
#include <string>

#include "platform/audio/AudioCapture.h"

namespace platform::audio {

namespace {

enum SdlCaptureErrorCode { kSubsystemUnavailable = 1, kNoMicrophone = 4, kAlreadyOpen = 5 };

// What the device is asked for when the caller has no preference: the common native rate of
// microphones; SDL may change it to the device's own.
constexpr int kDefaultRateHz = 48'000;

class SdlAudioCaptureDevice final : public AudioCaptureDevice {
 public:
  ~SdlAudioCaptureDevice() override { close(); }

  Result<double> open(double preferredRateHz, std::uint32_t blockFrames, CaptureCallback callback) override {
    if (device_ != 0)
      return Result<double>::failure(makeError("audio", kAlreadyOpen, "the microphone is already open"));
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      return Result<double>::failure(
          makeError("audio", kSubsystemUnavailable, std::string("no audio driver: ") + SDL_GetError()));
    }
    callback_ = std::move(callback);
    SDL_AudioSpec wanted{};
    const bool preferred = preferredRateHz > 0.0 && preferredRateHz < 1e6;
    wanted.freq = preferred ? static_cast<int>(preferredRateHz) : kDefaultRateHz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(std::clamp<std::uint32_t>(blockFrames, 64, 8192));
    wanted.callback = &SdlAudioCaptureDevice::onCapture;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    device_ =
        SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, preferred ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      const std::string reason = SDL_GetError();
      callback_ = nullptr;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return Result<double>::failure(makeError("audio", kNoMicrophone, "no microphone: " + reason));
    }
    rateHz_ = obtained.freq;
    SDL_PauseAudioDevice(device_, 0);
    return Result<double>::success(rateHz_);
  }

  void close() override {
    if (device_ == 0) return;
    // Closing waits for SDL's capture thread to leave the callback.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    callback_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool isOpen() const override { return device_ != 0; }

 private:
  static void SDLCALL onCapture(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlAudioCaptureDevice*>(userdata);
    if (length <= 0 || !self->callback_) return;
    self->callback_(std::span<const float>(reinterpret_cast<const float*>(stream),
                                           static_cast<std::size_t>(length) / sizeof(float)),
                    self->rateHz_);
  }

  SDL_AudioDeviceID device_ = 0;
  CaptureCallback callback_;
  double rateHz_ = 0.0;
};

}  // namespace

std::unique_ptr<AudioCaptureDevice> makeSdlAudioCaptureDevice() {
  return std::make_unique<SdlAudioCaptureDevice>();
}

}  // namespace platform::audio
