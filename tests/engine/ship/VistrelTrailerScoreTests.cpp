#include "engine/ship/VistrelTrailerScore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using VistrelSubmissionMediaForge::makeAudioSampleBufferInt16;
using VistrelSubmissionMediaForge::synthesizeStereoPCMInt16;

constexpr int kRate = 44100;

// The trailer's 15-second score, computed once for the whole suite.
const std::vector<std::int16_t>& trailerScore() {
  // A function-local static is built on first use and then shared; it is const, so no test can
  // change it for the next one.
  static const std::vector<std::int16_t> score = synthesizeStereoPCMInt16(15.0);
  return score;
}

// Energy of the left channel over [fromSec, toSec).
double leftEnergy(const std::vector<std::int16_t>& score, double fromSec, double toSec) {
  double sum = 0;
  for (auto i = static_cast<std::size_t>(fromSec * kRate); i < static_cast<std::size_t>(toSec * kRate); ++i) {
    sum += static_cast<double>(score[2 * i]) * score[2 * i];
  }
  return sum;
}

TEST(TrailerScore, HasTwoSamplesPerFrameAndStartsSilent) {
  // 0.5 s * 44100 is 22050 frames, and two samples for each make 44100.
  EXPECT_EQ(synthesizeStereoPCMInt16(0.5).size(), 44100u);
  EXPECT_TRUE(synthesizeStereoPCMInt16(0).empty());
  EXPECT_TRUE(synthesizeStereoPCMInt16(-1).empty());
  // NaN fails every ordered comparison, so a plain "less than or equal to zero" test would let it
  // through to the frame count.
  EXPECT_TRUE(synthesizeStereoPCMInt16(std::numeric_limits<double>::quiet_NaN()).empty());
  const auto& score = trailerScore();
  ASSERT_EQ(score.size(), 2u * 15 * kRate);
  EXPECT_EQ(score[0], 0);
  EXPECT_EQ(score[1], 0);
}

TEST(TrailerScore, StaysWithinTheClipLevel) {
  const auto& score = trailerScore();
  const auto [lo, hi] = std::minmax_element(score.begin(), score.end());
  // 30145 is about 92 % of the 16-bit maximum of 32767, which leaves some headroom at the peaks.
  EXPECT_GE(*lo, -30145);
  EXPECT_LE(*hi, 30145);
  // Loud enough to be heard: the hits and the arpeggio reach well above the pad.
  EXPECT_GT(*hi, 8000);
}

TEST(TrailerScore, ImpactsSoundOnlyInsideTheirWindows) {
  // The same 0.2 s just after a hit starts and one second later, outside every window.
  const auto& score = trailerScore();
  // The hits begin at 3.75, 7.5 and 11.5 s, the same moments at which the trailer's acts open
  // (frames 225, 450 and 690 at 60 fps). Moving one of them means moving the other.
  EXPECT_GT(leftEnergy(score, 3.75, 3.95), 1.5 * leftEnergy(score, 4.75, 4.95));
  EXPECT_GT(leftEnergy(score, 7.5, 7.7), 1.5 * leftEnergy(score, 8.5, 8.7));
  EXPECT_GT(leftEnergy(score, 11.5, 11.7), 1.5 * leftEnergy(score, 12.5, 12.7));
  // Just before the second window opens, nothing but pad and arpeggio.
  EXPECT_LT(leftEnergy(score, 3.55, 3.75), leftEnergy(score, 3.75, 3.95));
}

TEST(TrailerScore, ArpeggioNotesChangeEveryQuarterSecond) {
  // Each note starts at full strength and decays, so the first 20 ms after a note change carry more
  // energy than the last 20 ms before it.
  const auto& score = trailerScore();
  // The chosen times are multiples of 0.25 s, away from the starts of the hits, whose own energy
  // would hide the change of note.
  for (double change : {1.25, 1.5, 1.75, 2.0, 5.0}) {
    EXPECT_GT(leftEnergy(score, change, change + 0.02), leftEnergy(score, change - 0.02, change)) << change;
  }
}

TEST(TrailerScore, FadesOutToTheEnd) {
  const auto& score = trailerScore();
  // Windows of equal length are compared, so the ratio reflects loudness alone.
  EXPECT_LT(leftEnergy(score, 14.9, 15.0), 0.2 * leftEnergy(score, 13.0, 13.1));
}

// A requested range and the number of frames that should come back; 0 stands for no buffer at all,
// not for an empty one.
struct SliceCase {
  const char* name;
  std::int64_t startFrame;
  std::int64_t frameCount;
  std::int64_t expectedFrames;  // 0: none
};

void PrintTo(const SliceCase& c, std::ostream* os) { *os << c.name; }

class TrailerScoreSlices : public ::testing::TestWithParam<SliceCase> {};

TEST_P(TrailerScoreSlices, CoverOnlyFramesThatExist) {
  const SliceCase& c = GetParam();
  const auto& score = trailerScore();
  const auto buffer = makeAudioSampleBufferInt16(score, c.startFrame, c.frameCount, kRate);
  if (c.expectedFrames == 0) {
    EXPECT_FALSE(buffer.has_value());
    return;
  }
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(buffer->frameCount, c.expectedFrames);
  ASSERT_EQ(buffer->samples.size(), static_cast<std::size_t>(2 * c.expectedFrames));
  // The start frame is doubled because the score is interleaved; an offset of startFrame alone
  // would begin at the wrong time.
  EXPECT_TRUE(std::equal(buffer->samples.begin(), buffer->samples.end(), score.begin() + 2 * c.startFrame));
  EXPECT_EQ(buffer->presentationTimeValue, c.startFrame);
  EXPECT_EQ(buffer->presentationTimeScale, kRate);
  // The time is the start frame over the rate, so a slice from 14 * 44100 is presented at exactly
  // 14 s and consecutive slices join without a gap.
  EXPECT_DOUBLE_EQ(buffer->presentationTimeSec(), static_cast<double>(c.startFrame) / kRate);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The score has 661500 frames. CutAtTheEnd starts at 617500, so 44000 of the 44100 requested are
// left. In CountOverflows, start + count would exceed the 64-bit range, so the limit has to be
// found by subtraction: 661500 - 1 = 661499 frames.
INSTANTIATE_TEST_SUITE_P(Slices, TrailerScoreSlices,
                         ::testing::Values(SliceCase{"FirstSecond", 0, kRate, kRate},
                                           SliceCase{"LastSecond", 14 * kRate, kRate, kRate},
                                           SliceCase{"PastTheEnd", 15 * kRate, kRate, 0},
                                           SliceCase{"CutAtTheEnd", 14 * kRate + 100, kRate, kRate - 100},
                                           SliceCase{"NegativeStart", -1, kRate, 0},
                                           SliceCase{"CountOverflows", 1, kMax, 15 * kRate - 1},
                                           SliceCase{"StartAtTheMaximum", kMax, 2, 0},
                                           SliceCase{"ZeroFrames", 10, 0, 0},
                                           SliceCase{"NegativeCount", 10, -5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Zero cannot divide a time and infinity has no integer value, while 1e12 is finite and positive
// but too large for a 32-bit time scale.
TEST(TrailerScoreSlices, RefuseUnusableRates) {
  const auto& score = trailerScore();
  EXPECT_FALSE(makeAudioSampleBufferInt16(score, 0, 10, 0).has_value());
  EXPECT_FALSE(makeAudioSampleBufferInt16(score, 0, 10, std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(makeAudioSampleBufferInt16(score, 0, 10, 1e12).has_value());
}

}  // namespace
