#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayerNode.h"
#include "platform/audio/PcmBuffer.h"
#include "platform/foundation/Result.h"

namespace platform::audio {

// An audio graph of player nodes feeding one main mixer, whose mix goes to an AudioOutput while the
// engine runs. Nodes are attached, then connected to the main mixer with the format they play; a
// node plays only while attached, connected and playing, and the engine runs.
//
// Threading: all methods may be called from any thread except the output's render thread.
// Destroying a running engine stops it first.
class AudioEngine {
 public:
  explicit AudioEngine(std::shared_ptr<AudioOutput> output = systemAudioOutput());
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // The main mixer's format: that of the output.
  const AudioFormat& outputFormat() const { return output_->format(); }
  AudioOutput& output() { return *output_; }

  // Adds a node to the graph (again: no change).
  void attach(const std::shared_ptr<AudioPlayerNode>& node);
  // Takes a node out of the graph; it stops sounding at once, its queue stays as it is.
  void detach(const AudioPlayerNode& node);
  bool isAttached(const AudioPlayerNode& node) const;

  // Connects an attached node to the main mixer, playing buffers of `format`. Fails (domain
  // "audio") for a node that is not attached or a format the mixer cannot take: another sample
  // rate than the output's, or more channels than it has.
  Result<void> connect(const AudioPlayerNode& node, const AudioFormat& format);
  bool isConnected(const AudioPlayerNode& node) const;

  // Starts rendering into the output (a running engine: nothing to do). Fails (domain "audio")
  // when the output's device cannot be opened; the engine then stays stopped, and a later start()
  // tries again.
  Result<void> start();
  // Stops rendering; nodes keep their queues and resume with the next start().
  void stop();
  bool isRunning() const { return running_.load(); }

  // Gain of the main mixer, 0-1 (clamped; not-a-number counts as 0).
  void setMainVolume(float volume);
  float mainVolume() const;

 private:
  friend class AudioOutput;

  struct Slot {
    std::shared_ptr<AudioPlayerNode> node;
    bool connected = false;
  };

  // Render thread: adds this engine's mix to `out`.
  void mixInto(std::span<float> out, std::uint32_t channelCount, double sampleRateHz);
  Slot* findLocked(const AudioPlayerNode& node);
  const Slot* findLocked(const AudioPlayerNode& node) const;

  const std::shared_ptr<AudioOutput> output_;
  // Serialises start() and stop() so the running flag matches the output's source list.
  std::mutex lifecycleMutex_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  float mainVolume_ = 1.0f;
  std::atomic<bool> running_{false};
};

}  // namespace platform::audio
