#include "platform/audio/AudioPlayerNode.h"

#include <algorithm>

namespace platform::audio {

namespace {
// Room for the buffers a node finishes between two calls from the application, so that the
// output thread does not allocate in the common case.
constexpr std::size_t kRetiredReserve = 32;
}  // namespace

float clampGain(float gain) {
  // The negated test also catches not-a-number, which would otherwise pass through std::min
  // unchanged.
  if (!(gain >= 0.0f)) return 0.0f;
  return std::min(gain, 1.0f);
}

AudioPlayerNode::AudioPlayerNode() { retired_.reserve(kRetiredReserve); }

void AudioPlayerNode::scheduleBuffer(std::shared_ptr<const PcmBuffer> buffer, ScheduleOptions options) {
  std::lock_guard lock(mutex_);
  releaseRetiredLocked();
  // Rejected here because mixing and frame counting dereference queued buffers unchecked.
  if (!buffer) return;
  queue_.push_back(Scheduled{std::move(buffer), options == ScheduleOptions::loops, 0});
}

std::size_t AudioPlayerNode::scheduleInPlaceOfWaiting(std::shared_ptr<const PcmBuffer> buffer) {
  std::vector<std::shared_ptr<const PcmBuffer>> dropped;
  {
    std::lock_guard lock(mutex_);
    releaseRetiredLocked();
    std::erase_if(queue_, [&](Scheduled& s) {
      if (s.loops || s.position > 0) return false;
      dropped.push_back(std::move(s.buffer));
      return true;
    });
    if (buffer) queue_.push_back(Scheduled{std::move(buffer), false, 0});
  }
  // Released outside the lock, on the caller's thread, never on the output thread.
  return dropped.size();
}

void AudioPlayerNode::play() {
  std::lock_guard lock(mutex_);
  releaseRetiredLocked();
  playing_ = true;
}

void AudioPlayerNode::stop() {
  // Declared outside the lock's scope, so the swapped-out buffers are freed after the mutex is
  // released and the output thread does not wait for that.
  std::deque<Scheduled> dropped;
  {
    std::lock_guard lock(mutex_);
    releaseRetiredLocked();
    dropped.swap(queue_);
    playing_ = false;
  }
}

bool AudioPlayerNode::isPlaying() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

void AudioPlayerNode::setVolume(float volume) {
  std::lock_guard lock(mutex_);
  volume_ = clampGain(volume);
}

float AudioPlayerNode::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

std::size_t AudioPlayerNode::scheduledBufferCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::uint64_t AudioPlayerNode::queuedFrameCount() const {
  std::lock_guard lock(mutex_);
  std::uint64_t frames = 0;
  for (const Scheduled& s : queue_) {
    // The min keeps the unsigned subtraction from wrapping: 1000 frames at position 400 add 600,
    // and a position past the end adds 0.
    if (!s.loops) frames += s.buffer->frameLength() - std::min(s.position, s.buffer->frameLength());
  }
  return frames;
}

std::size_t AudioPlayerNode::dropOldestWhileQueuedAbove(std::uint64_t maxFrames) {
  std::vector<std::shared_ptr<const PcmBuffer>> dropped;
  {
    std::lock_guard lock(mutex_);
    releaseRetiredLocked();
    std::uint64_t frames = 0;
    for (const Scheduled& s : queue_) {
      if (!s.loops) frames += s.buffer->frameLength() - std::min(s.position, s.buffer->frameLength());
    }
    // With 500, 400 and 300 frames queued and a limit of 800, dropping the first buffer takes 1200
    // down to 700 and the loop ends.
    while (frames > maxFrames && !queue_.empty() && !queue_.front().loops) {
      const Scheduled& front = queue_.front();
      // Must precede the move below, which leaves front.buffer null.
      frames -= front.buffer->frameLength() - std::min(front.position, front.buffer->frameLength());
      dropped.push_back(std::move(queue_.front().buffer));
      queue_.pop_front();
    }
  }
  // Released outside the lock, on the caller's thread, never on the output thread.
  return dropped.size();
}

std::uint64_t AudioPlayerNode::playedFrameCount() const {
  std::lock_guard lock(mutex_);
  return playedFrames_;
}

void AudioPlayerNode::releaseRetiredLocked() { retired_.clear(); }

void AudioPlayerNode::mixInto(std::span<float> out, std::uint32_t channelCount, double sampleRateHz,
                              float gain) {
  std::lock_guard lock(mutex_);
  if (!playing_ || channelCount == 0) return;
  const float scale = volume_ * gain;
  const std::size_t frames = out.size() / channelCount;
  std::size_t written = 0;
  while (written < frames && !queue_.empty()) {
    Scheduled& front = queue_.front();
    const PcmBuffer& buffer = *front.buffer;
    const std::uint32_t length = buffer.frameLength();
    // Retired without output, so the next buffer starts within the same block. Catching length 0
    // here also keeps an empty looping buffer from spinning forever.
    if (length == 0 || buffer.format().sampleRateHz != sampleRateHz || front.position >= length) {
      retired_.push_back(std::move(front.buffer));
      queue_.pop_front();
      continue;
    }
    // With 512 frames wanted and 200 left in the buffer, 200 are taken; the next pass fills the
    // other 312 from the following buffer or the loop's start.
    const std::size_t take = std::min<std::size_t>(frames - written, length - front.position);
    const std::uint32_t sourceChannels = buffer.format().channelCount;
    for (std::uint32_t c = 0; c < channelCount; ++c) {
      // A mono buffer feeds every output channel; extra source channels are left out.
      const std::span<const float> source = buffer.channelData(std::min(c, sourceChannels - 1));
      float* target = out.data() + written * channelCount + c;
      for (std::size_t f = 0; f < take; ++f) {
        // Adds to what the block already holds, so nodes can share it; the sum is not clamped
        // here.
        target[f * channelCount] += source[front.position + f] * scale;
      }
    }
    written += take;
    playedFrames_ += take;
    front.position += static_cast<std::uint32_t>(take);
    if (front.position >= length) {
      if (front.loops) {
        front.position = 0;
      } else {
        retired_.push_back(std::move(front.buffer));
        queue_.pop_front();
      }
    }
  }
}

}  // namespace platform::audio
