/*
 * Keeps a list of player nodes and adds the connected ones into a block whenever the output's
 * render pass asks. Control calls edit that list under mutex_, which mixInto also holds, so a
 * change lands between blocks. Starting and stopping use lifecycleMutex_ instead: the render pass
 * holds the output's own lock while it takes mutex_, so calling the output with mutex_ held could
 * deadlock.
 */
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Verify.h"

namespace platform::audio {

namespace {
enum AudioEngineErrorCode { kNotAttached = 10, kUnsupportedFormat = 11 };
}  // namespace

AudioEngine::AudioEngine(std::shared_ptr<AudioOutput> output) : output_(std::move(output)) {
  GLOAM_VERIFY(output_, "an engine needs an output");
}

AudioEngine::~AudioEngine() { stop(); }

void AudioEngine::attach(const std::shared_ptr<AudioPlayerNode>& node) {
  if (!node) return;
  std::lock_guard lock(mutex_);
  if (findLocked(*node) == nullptr) slots_.push_back(Slot{node, false});
}

void AudioEngine::detach(const AudioPlayerNode& node) {
  // Declared before the lock, so it is destroyed after unlocking; if this was the last reference,
  // the node's destructor runs outside mutex_.
  std::shared_ptr<AudioPlayerNode> released;
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(slots_.begin(), slots_.end(), [&](const Slot& slot) { return slot.node.get() == &node; });
  if (it == slots_.end()) return;
  released = std::move(it->node);
  slots_.erase(it);
}

bool AudioEngine::isAttached(const AudioPlayerNode& node) const {
  std::lock_guard lock(mutex_);
  return findLocked(node) != nullptr;
}

Result<void> AudioEngine::connect(const AudioPlayerNode& node, const AudioFormat& format) {
  const AudioFormat& mixer = outputFormat();
  // Fewer channels than the mixer are accepted: a 48 kHz stereo mixer takes 48 kHz mono but
  // refuses 44.1 kHz.
  if (format.sampleRateHz != mixer.sampleRateHz || format.channelCount == 0 ||
      format.channelCount > mixer.channelCount) {
    return Result<void>::failure(
        makeError("audio", kUnsupportedFormat, "the main mixer cannot take this format"));
  }
  std::lock_guard lock(mutex_);
  Slot* slot = findLocked(node);
  if (slot == nullptr) {
    return Result<void>::failure(makeError("audio", kNotAttached, "the node is not attached to this engine"));
  }
  slot->connected = true;
  return Result<void>::success();
}

bool AudioEngine::isConnected(const AudioPlayerNode& node) const {
  std::lock_guard lock(mutex_);
  const Slot* slot = findLocked(node);
  return slot != nullptr && slot->connected;
}

Result<void> AudioEngine::start() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (running_.load()) return Result<void>::success();
  Result<void> added = output_->addSource(this);
  if (added) running_.store(true);
  return added;
}

void AudioEngine::stop() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (!running_.load()) return;
  // Waits for a render pass in progress, since that holds the output's lock; afterwards mixInto
  // can't run on this engine, which the destructor relies on.
  output_->removeSource(this);
  running_.store(false);
}

void AudioEngine::setMainVolume(float volume) {
  std::lock_guard lock(mutex_);
  mainVolume_ = clampGain(volume);
}

float AudioEngine::mainVolume() const {
  std::lock_guard lock(mutex_);
  return mainVolume_;
}

void AudioEngine::mixInto(std::span<float> out, std::uint32_t channelCount, double sampleRateHz) {
  std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) {
    if (slot.connected) slot.node->mixInto(out, channelCount, sampleRateHz, mainVolume_);
  }
}

// Callers hold mutex_, and the pointer is good only until slots_ changes.
AudioEngine::Slot* AudioEngine::findLocked(const AudioPlayerNode& node) {
  return const_cast<Slot*>(std::as_const(*this).findLocked(node));
}

const AudioEngine::Slot* AudioEngine::findLocked(const AudioPlayerNode& node) const {
  for (const Slot& slot : slots_) {
    if (slot.node.get() == &node) return &slot;
  }
  return nullptr;
}

}  // namespace platform::audio
