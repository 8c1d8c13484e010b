/*
 * Checks which sample rates and channel counts make a usable format, which capacities a buffer
 * accepts, and how the frame length decides how much of each channel is visible. The first test
 * goes through the checked factory, while the buffer tests build their formats directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/audio/PcmBuffer.h"

namespace platform::audio {
namespace {

TEST(AudioFormatTest, StandardFormatAcceptsOnlyUsableRatesAndChannelCounts) {
  struct Case {
    double rate;
    std::uint32_t channels;
    bool valid;
  };
  // NaN fails every ordered comparison, so a test such as rate <= 0 would let it through; infinity
  // passes a plain positive test, and 1e9 is finite but still too high.
  const Case cases[] = {
      {44'100.0, 2, true},
      {48'000.0, 1, true},
      {8'000.0, 8, true},
      {44'100.0, 0, false},
      {44'100.0, 9, false},
      {0.0, 2, false},
      {-44'100.0, 2, false},
      {std::numeric_limits<double>::quiet_NaN(), 2, false},
      {std::numeric_limits<double>::infinity(), 2, false},
      {1e9, 2, false},
  };
  for (const Case& c : cases) {
    const auto format = AudioFormat::standard(c.rate, c.channels);
    EXPECT_EQ(format.has_value(), c.valid) << c.rate << " Hz, " << c.channels << " channels";
    if (format) {
      EXPECT_EQ(format->sampleRateHz, c.rate);
      EXPECT_EQ(format->channelCount, c.channels);
    }
  }
}

TEST(PcmBufferTest, CapacityMustBePositiveAndBounded) {
  const AudioFormat stereo{44'100.0, 2};
  EXPECT_FALSE(PcmBuffer::create(stereo, 0));
  EXPECT_FALSE(PcmBuffer::create(stereo, PcmBuffer::kMaxFrameCapacity + 1));
  // Brace initialisation skips the checks in standard(), so create() has to reject these formats
  // itself.
  EXPECT_FALSE(PcmBuffer::create(AudioFormat{0.0, 2}, 16));
  EXPECT_FALSE(PcmBuffer::create(AudioFormat{44'100.0, 0}, 16));
  EXPECT_TRUE(PcmBuffer::create(stereo, 1));
}

TEST(PcmBufferTest, FrameLengthBoundsTheChannelsAndCannotExceedCapacity) {
  auto buffer = PcmBuffer::create(AudioFormat{44'100.0, 2}, 100);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->frameLength(), 0u);
  EXPECT_TRUE(buffer->channelData(0).empty());

  // A refused length changes nothing: after asking for 101 of 100 frames, the length is still 0.
  EXPECT_FALSE(buffer->setFrameLength(101));
  EXPECT_EQ(buffer->frameLength(), 0u);
  ASSERT_TRUE(buffer->setFrameLength(100));
  ASSERT_EQ(buffer->channelData(0).size(), 100u);
  ASSERT_EQ(buffer->channelData(1).size(), 100u);
  EXPECT_TRUE(buffer->channelData(2).empty());
  for (float sample : buffer->channelData(1)) EXPECT_EQ(sample, 0.0f);

  // The two channels are separate planes.
  buffer->channelData(0)[5] = 0.5f;
  EXPECT_EQ(buffer->channelData(1)[5], 0.0f);
  // Shortening keeps what was written.
  ASSERT_TRUE(buffer->setFrameLength(10));
  EXPECT_EQ(buffer->channelData(0)[5], 0.5f);
}

}  // namespace
}  // namespace platform::audio
