/*
 * Checks the compact byte form of a replay clip: a header of 20 bytes, then 8 bytes per frame and
 * 4 per bookmark, with the low byte first. Frames turn their float input into small integers on
 * construction, so encoding and decoding only move whole numbers. The title is not stored; whoever
 * decodes supplies it. Decoding gives an empty result for bytes it refuses, which is why the tests
 * assert before they dereference.
 */
#include "studio/replay/KezDeterministicReplayClipV1250.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ReplayClip, EncodesTheDocumentedThirtyTwoByteExample) {
  const KezDeterministicReplayClipV1250 clip(1, "Example",
                                             {KezReplayInputFrameV1250(16, 1.0f, -0.5f, 0.25f, 3)}, {7});
  // After four fixed bytes come the seed in eight and two counts in four each, both 1 here. The
  // frame starts at offset 20: 16 is 10 00, 1.0 becomes 100 (64), -0.5 becomes -50 (CE), 0.25
  // becomes 250 (FA 00), then 3 and a zero pad. The bookmark 7 fills the last four bytes, so 20 +
  // 8 + 4 = 32.
  const Bytes expected = {0x50, 0x52, 0x48, 0x56, 0x01, 0,    0,    0, 0, 0,    0,
                          0,    0x01, 0,    0,    0,    0x01, 0,    0, 0, 0x10, 0x00,
                          0x64, 0xCE, 0xFA, 0x00, 0x03, 0x00, 0x07, 0, 0, 0};
  EXPECT_EQ(clip.encodeCompactBinary(), expected);

  const auto decoded = KezDeterministicReplayClipV1250::decodeCompactBinary(expected, "Example");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, clip);
}

TEST(ReplayClip, EmptyClipIsTwentyBytesAndRoundTripsWithTheGivenTitle) {
  const KezDeterministicReplayClipV1250 clip(0xFFFFFFFFFFFFFFFFull, "old", {}, {});
  const Bytes bytes = clip.encodeCompactBinary();
  ASSERT_EQ(bytes.size(), 20u);
  const auto decoded = KezDeterministicReplayClipV1250::decodeCompactBinary(bytes, "new");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->seed, clip.seed);
  EXPECT_EQ(decoded->title, "new");
  EXPECT_NE(*decoded, clip);  // The title is not part of the byte form but is part of equality.
}

TEST(ReplayClip, QuantisesRoundingHalfAwayFromZeroAndClamping) {
  struct Case {
    float forward;
    float yaw;
    std::int8_t forwardQ;
    std::int16_t yawQ;
  };
  // Movement is scaled by 100 into 8 bits and yaw by 1000 into 16. So 0.125 gives exactly 12.5 and
  // rounds to 13, 1.5 gives 150 and is held at 127, and 40.0 gives 40000 and is held at 32767. NaN
  // needs its own path to 0, since converting it to an integer is undefined in C++.
  const Case cases[] = {
      {0.5f, 0.1234f, 50, 123},
      {-0.25f, -0.1234f, -25, -123},
      {1.5f, 40.0f, 127, 32767},
      {-3.0f, -40.0f, -128, -32768},
      {0.125f, 0.0f, 13, 0},
      {-0.125f, 0.0f, -13, 0},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0, 0},
      {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 127, -32768},
  };
  for (const Case& c : cases) {
    const KezReplayInputFrameV1250 frame(16, c.forward, c.forward, c.yaw, 0);
    EXPECT_EQ(frame.moveForwardQ, c.forwardQ) << c.forward;
    EXPECT_EQ(frame.moveStrafeQ, c.forwardQ) << c.forward;
    EXPECT_EQ(frame.yawDeltaQ, c.yawQ) << c.yaw;
    EXPECT_EQ(frame.pad, 0);
  }
}

TEST(ReplayClip, BookmarksOutsideTheWireRangeAreClamped) {
  // 4294967295 is the largest value four bytes can hold. Without clamping, 4294967296 would wrap
  // round to 0 and -5 to a huge tick.
  const KezDeterministicReplayClipV1250 clip(5, "", {}, {-5, 0, 4294967295LL, 4294967296LL});
  const auto decoded = KezDeterministicReplayClipV1250::decodeCompactBinary(clip.encodeCompactBinary(), "");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->highlightTickBookmarks, (std::vector<std::int64_t>{0, 0, 4294967295LL, 4294967295LL}));
}

TEST(ReplayClip, StoredPadIsWrittenButNotReadBack) {
  KezReplayInputFrameV1250 frame(16, 0, 0, 0, 1);
  frame.pad = 9;
  const KezDeterministicReplayClipV1250 clip(2, "", {frame}, {});
  const Bytes bytes = clip.encodeCompactBinary();
  // Offset 27 is the last byte of the first frame: 20 for the header plus 7.
  EXPECT_EQ(bytes[27], 9);
  const auto decoded = KezDeterministicReplayClipV1250::decodeCompactBinary(bytes, "");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->frames[0].pad, 0);
  // The pad takes part in equality, so a clip with a nonzero pad does not survive a round trip
  // unchanged.
  EXPECT_NE(*decoded, clip);
}

TEST(ReplayClip, RefusesShortOrForeignBytesAndIgnoresTrailingOnes) {
  const KezDeterministicReplayClipV1250 twoFrames(
      3, "", {KezReplayInputFrameV1250(1, 0, 0, 0, 0), KezReplayInputFrameV1250(2, 0, 0, 0, 0)}, {});
  const Bytes full = twoFrames.encodeCompactBinary();

  Bytes nineteen(full.begin(), full.begin() + 19);
  Bytes wrongMagic(full.begin(), full.begin() + 20);
  wrongMagic[0] = 'Q';
  // Two frames make 36 bytes. With 28 left, the header still announces two frames but only one is
  // there.
  Bytes oneFrameMissing(full.begin(), full.end() - 8);
  Bytes trailing = full;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  // Counts near 2^32 must be refused by the length check, not by an allocation attempt.
  Bytes hugeCounts(full.begin(), full.begin() + 20);
  // Offsets 12 to 19 hold both counts. At 4294967295 each, the clip would need 20 + 12 *
  // 4294967295 bytes, about 51.5 billion, so the length must be worked out in more than 32 bits or
  // it would wrap to a small number.
  for (int i = 12; i < 20; ++i) hugeCounts[i] = 0xFF;

  EXPECT_FALSE(KezDeterministicReplayClipV1250::decodeCompactBinary(nineteen, ""));
  EXPECT_FALSE(KezDeterministicReplayClipV1250::decodeCompactBinary(wrongMagic, ""));
  EXPECT_FALSE(KezDeterministicReplayClipV1250::decodeCompactBinary(oneFrameMissing, ""));
  EXPECT_FALSE(KezDeterministicReplayClipV1250::decodeCompactBinary(hugeCounts, ""));
  const auto decoded = KezDeterministicReplayClipV1250::decodeCompactBinary(trailing, "");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, twoFrames);
}

TEST(ReplayClip, TitlesDoNotChangeTheByteForm) {
  const KezDeterministicReplayClipV1250 a(9, "a", {KezReplayInputFrameV1250(5, 0.3f, 0.1f, 0.2f, 4)}, {1});
  // Reuses the frames and bookmarks of a, so the title is the only difference.
  const KezDeterministicReplayClipV1250 b(9, "b", a.frames, a.highlightTickBookmarks);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.encodeCompactBinary(), b.encodeCompactBinary());
}

}  // namespace
