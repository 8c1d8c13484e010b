#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/audio/PcmBuffer.h"

namespace platform::audio {

enum class ScheduleOptions {
  none,   // play the buffer once, after everything scheduled before it
  loops,  // play the buffer over and over until the node is stopped
};

// A source in an engine's graph that plays scheduled PCM buffers one after another.
//
// Threading: every method may be called from any thread (the application calls them on the main
// thread); the engine's output thread reads the queue while it mixes. A buffer plays only while the
// node is playing, attached to an engine that runs, and connected to that engine's main mixer.
class AudioPlayerNode {
 public:
  AudioPlayerNode();
  AudioPlayerNode(const AudioPlayerNode&) = delete;
  AudioPlayerNode& operator=(const AudioPlayerNode&) = delete;

  // Queues `buffer` behind the buffers already scheduled; it never cuts one short. A looping
  // buffer holds the queue until stop(). A buffer of another sample rate than the engine's output
  // is skipped when its turn comes.
  void scheduleBuffer(std::shared_ptr<const PcmBuffer> buffer,
                      ScheduleOptions options = ScheduleOptions::none);
  // Queues `buffer` in place of every scheduled buffer that has not started playing: only the one
  // playing (if any) stays ahead of it, so the queue holds at most two buffers and `buffer` waits
  // no longer than what is left of the one playing. For cues, where the latest one matters and a
  // burst must neither pile up nor sound late. Returns how many buffers it dropped.
  std::size_t scheduleInPlaceOfWaiting(std::shared_ptr<const PcmBuffer> buffer);
  // Starts (or resumes) consuming the queue. With an empty queue the node waits, playing, for the
  // next buffer.
  void play();
  // Drops every scheduled buffer and stops playing.
  void stop();
  bool isPlaying() const;

  // Gain applied to this node, 0-1 (values outside are clamped; not-a-number counts as 0).
  void setVolume(float volume);
  float volume() const;

  // Buffers scheduled and not yet finished (a looping buffer never finishes).
  std::size_t scheduledBufferCount() const;
  // Frames still to play of the scheduled buffers that do not loop.
  std::uint64_t queuedFrameCount() const;
  // Drops whole buffers from the front of the queue (the one playing first) while more than
  // maxFrames are queued, so a live stream never builds up latency; returns how many it dropped.
  std::size_t dropOldestWhileQueuedAbove(std::uint64_t maxFrames);
  // Frames of scheduled audio this node has played since it was made.
  std::uint64_t playedFrameCount() const;

 private:
  friend class AudioEngine;

  struct Scheduled {
    std::shared_ptr<const PcmBuffer> buffer;
    bool loops = false;
    std::uint32_t position = 0;
  };

  // Output thread: adds this node's next frames, scaled by its volume and `gain`, to the
  // interleaved block `out` of `channelCount` channels at `sampleRateHz`.
  void mixInto(std::span<float> out, std::uint32_t channelCount, double sampleRateHz, float gain);
  // Frees buffers the output thread has finished with; called only outside the output thread, so
  // that thread never releases memory.
  void releaseRetiredLocked();

  mutable std::mutex mutex_;
  std::deque<Scheduled> queue_;
  std::vector<std::shared_ptr<const PcmBuffer>> retired_;
  bool playing_ = false;
  float volume_ = 1.0f;
  std::uint64_t playedFrames_ = 0;
};

// Clamps a gain to 0-1, with not-a-number as 0.
float clampGain(float gain);

}  // namespace platform::audio
