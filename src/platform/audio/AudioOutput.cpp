#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioEngine.h"
#include "platform/foundation/Verify.h"

namespace platform::audio {

std::shared_ptr<AudioOutput> AudioOutput::withDevice(std::unique_ptr<AudioDevice> device,
                                                     AudioFormat format) {
  GLOAM_VERIFY(device, "a device output needs a device");
  return std::shared_ptr<AudioOutput>(new AudioOutput(std::move(device), format));
}

std::shared_ptr<AudioOutput> AudioOutput::offline(AudioFormat format) {
  return std::shared_ptr<AudioOutput>(new AudioOutput(nullptr, format));
}

AudioOutput::AudioOutput(std::unique_ptr<AudioDevice> device, AudioFormat format)
    : format_(format), device_(std::move(device)) {}

AudioOutput::~AudioOutput() {
  // Engines hold their output, so none is left; the device may still be open if one never stopped.
  std::lock_guard device(deviceMutex_);
  if (device_) device_->close();
}

bool AudioOutput::isDeviceOpen() const {
  std::lock_guard lock(mutex_);
  return device_ != nullptr && !sources_.empty();
}

Result<void> AudioOutput::addSource(AudioEngine* engine) {
  std::lock_guard device(deviceMutex_);
  if (device_ && !device_->isOpen()) {
    Result<void> opened = device_->open(
        format_, [this](float* interleaved, std::uint32_t frameCount) { render(interleaved, frameCount); });
    if (!opened) return opened;
  }
  std::lock_guard lock(mutex_);
  sources_.push_back(engine);
  return Result<void>::success();
}

void AudioOutput::removeSource(AudioEngine* engine) {
  std::lock_guard device(deviceMutex_);
  bool idle = false;
  {
    std::lock_guard lock(mutex_);
    std::erase(sources_, engine);
    idle = sources_.empty();
  }
  // Closed outside mutex_: closing waits for the render thread, which may be waiting on mutex_.
  if (idle && device_ && device_->isOpen()) device_->close();
}

std::vector<float> AudioOutput::renderOffline(std::uint32_t frameCount) {
  GLOAM_VERIFY(isOffline(), "renderOffline() pulls only an offline output");
  if (!isOffline()) return {};
  std::vector<float> block(static_cast<std::size_t>(frameCount) * format_.channelCount, 0.0f);
  render(block.data(), frameCount);
  return block;
}

Cancellable AudioOutput::installTap(TapBlock block) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextTapId_++;
    taps_.push_back(Tap{id, std::move(block)});
  }
  std::weak_ptr<AudioOutput> weak = weak_from_this();
  return Cancellable([weak, id] {
    if (auto output = weak.lock()) output->removeTap(id);
  });
}

void AudioOutput::removeTap(std::uint64_t id) {
  TapBlock removed;
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(taps_.begin(), taps_.end(), [id](const Tap& tap) { return tap.id == id; });
  if (it == taps_.end()) return;
  removed = std::move(it->block);
  taps_.erase(it);
}

void AudioOutput::render(float* interleaved, std::uint32_t frameCount) {
  const std::uint32_t channels = format_.channelCount;
  const std::span<float> block(interleaved, static_cast<std::size_t>(frameCount) * channels);
  std::fill(block.begin(), block.end(), 0.0f);
  std::lock_guard lock(mutex_);
  for (AudioEngine* engine : sources_) engine->mixInto(block, channels, format_.sampleRateHz);
  // The device and the tap get the same samples, in the range every sink accepts; a broken sample
  // (not a number) becomes silence rather than noise.
  for (float& sample : block) {
    sample = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
  }
  for (const Tap& tap : taps_) tap.block(block, format_);
  renderedFrames_.fetch_add(frameCount);
}

std::shared_ptr<AudioOutput> systemAudioOutput() {
  // Never destroyed: engines that are static objects stop against it during exit.
  static auto* const instance =
      new std::shared_ptr<AudioOutput>(AudioOutput::withDevice(makeSdlAudioDevice()));
  return *instance;
}

}  // namespace platform::audio
