#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::audio {

// Sample rate and channel count of 32-bit float audio, one plane per channel.
struct AudioFormat {
  double sampleRateHz = 44'100.0;
  std::uint32_t channelCount = 2;

  // The standard (non-interleaved float) format; nullopt for a rate that is not finite and
  // positive, or a channel count outside 1-8.
  static std::optional<AudioFormat> standard(double sampleRateHz, std::uint32_t channelCount);

  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// A block of PCM audio: one float plane per channel, frameCapacity frames allocated up front, of
// which the first frameLength are valid. Created with all frames silent.
class PcmBuffer {
 public:
  // Largest capacity a buffer accepts (about six minutes at 44.1 kHz), so a wrong count cannot
  // allocate without bound.
  static constexpr std::uint32_t kMaxFrameCapacity = 1u << 24;

  // nullopt for a capacity of 0 or above kMaxFrameCapacity. The frame length starts at 0.
  static std::optional<PcmBuffer> create(const AudioFormat& format, std::uint32_t frameCapacity);

  const AudioFormat& format() const { return format_; }
  std::uint32_t frameCapacity() const { return frameCapacity_; }
  std::uint32_t frameLength() const { return frameLength_; }
  // False (and no change) when frames exceeds the capacity.
  bool setFrameLength(std::uint32_t frames);

  // The valid frames of one channel; empty for a channel the format does not have.
  std::span<float> channelData(std::uint32_t channel);
  std::span<const float> channelData(std::uint32_t channel) const;

 private:
  PcmBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

  AudioFormat format_;
  std::uint32_t frameCapacity_;
  std::uint32_t frameLength_ = 0;
  std::vector<std::vector<float>> planes_;
};

}  // namespace platform::audio
