/*
 * Checks the audio mix sample by sample on an output that renders only when asked, so no sound
 * device or timing is involved. Buffers are queued on a player node, the node feeds an engine, and
 * the output adds up its running engines and returns interleaved stereo. A node has to be attached
 * before it can be connected, and it sounds only once it is playing and its engine has started.
 * Most tests use OfflineGraph for that setup; the others build the chain by hand to leave steps
 * out or to share one output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioTestSupport.h"

namespace platform::audio {
namespace {

using testing::makeBuffer;
using testing::renderInBlocks;

// An engine on its own offline output with one node attached, connected and playing.
struct OfflineGraph {
  // Has to be declared before engine, because members are initialised in declaration order and the
  // engine is built from this output.
  std::shared_ptr<AudioOutput> output = AudioOutput::offline();
  AudioEngine engine{output};
  std::shared_ptr<AudioPlayerNode> node = std::make_shared<AudioPlayerNode>();

  // Uses EXPECT rather than ASSERT because GoogleTest's fatal assertions cannot be used in a
  // constructor.
  OfflineGraph() {
    engine.attach(node);
    EXPECT_TRUE(engine.connect(*node, AudioFormat{44'100.0, 2}));
    EXPECT_TRUE(engine.start());
    node->play();
  }
};

// The mix holds left and right in turn, so frame 3 is found at samples 6 and 7.
float left(const std::vector<float>& block, std::size_t frame) { return block[frame * 2]; }
float right(const std::vector<float>& block, std::size_t frame) { return block[frame * 2 + 1]; }

TEST(OfflineMixTest, OneShotBuffersPlayBackToBackAcrossBlockBoundaries) {
  OfflineGraph graph;
  // Distinct values per buffer, frame and channel show where each frame came from.
  graph.node->scheduleBuffer(
      makeBuffer(150, 2, [](auto f, auto c) { return 0.001f * f + (c == 1 ? 0.5f : 0.0f); }));
  graph.node->scheduleBuffer(
      makeBuffer(70, 2, [](auto f, auto c) { return -0.002f * f - (c == 1 ? 0.25f : 0.0f); }));
  EXPECT_EQ(graph.node->scheduledBufferCount(), 2u);

  // Blocks of 97 put the change of buffer at frame 150 inside the second block and the end of the
  // sound at frame 220 inside the third. A gap or a repeated frame at either kind of boundary
  // would shift the values.
  const std::vector<float> mix = renderInBlocks(*graph.output, 300, 97);
  for (std::uint32_t f = 0; f < 150; ++f) {
    ASSERT_EQ(left(mix, f), 0.001f * f) << f;
    ASSERT_EQ(right(mix, f), 0.001f * f + 0.5f) << f;
  }
  for (std::uint32_t f = 0; f < 70; ++f) {
    ASSERT_EQ(left(mix, 150 + f), -0.002f * f) << f;
    ASSERT_EQ(right(mix, 150 + f), -0.002f * f - 0.25f) << f;
  }
  for (std::size_t f = 220; f < 300; ++f) ASSERT_EQ(left(mix, f), 0.0f) << f;
  EXPECT_EQ(graph.node->scheduledBufferCount(), 0u);
  // Only frames taken from buffers count, 150 + 70, while the output counts all 300 it rendered.
  // The node keeps playing when its queue runs dry.
  EXPECT_EQ(graph.node->playedFrameCount(), 220u);
  EXPECT_TRUE(graph.node->isPlaying());
  EXPECT_EQ(graph.output->renderedFrameCount(), 300u);
}

TEST(OfflineMixTest, LoopingBufferWrapsAtItsEndUntilStopped) {
  OfflineGraph graph;
  graph.node->scheduleBuffer(makeBuffer(64, 2, [](auto f, auto) { return 0.01f * (f + 1); }),
                             ScheduleOptions::loops);
  // A buffer queued behind a loop waits for ever.
  graph.node->scheduleBuffer(makeBuffer(8, 2, [](auto, auto) { return -0.9f; }));

  // Five full passes and 13 frames more. Frame 64 has to repeat the first sample, 0.01, and with
  // blocks of 50 the loop's end falls inside a block.
  const std::vector<float> mix = renderInBlocks(*graph.output, 64 * 5 + 13, 50);
  for (std::size_t f = 0; f < 64 * 5 + 13; ++f) {
    ASSERT_EQ(left(mix, f), 0.01f * (f % 64 + 1)) << f;
  }
  EXPECT_EQ(graph.node->scheduledBufferCount(), 2u);

  // Stopping is the way out of a loop. It also drops the buffer waiting behind it, so that one is
  // never heard.
  graph.node->stop();
  EXPECT_FALSE(graph.node->isPlaying());
  EXPECT_EQ(graph.node->scheduledBufferCount(), 0u);
  for (float sample : graph.output->renderOffline(128)) ASSERT_EQ(sample, 0.0f);

  // A new loop after a stop starts from its first frame.
  graph.node->scheduleBuffer(makeBuffer(10, 2, [](auto f, auto) { return 0.1f * f; }),
                             ScheduleOptions::loops);
  // The stop cleared the playing state, so the node has to be started again. Frame 13 of the
  // 10-frame loop is its frame 3, which gives 0.3.
  graph.node->play();
  const std::vector<float> again = graph.output->renderOffline(25);
  EXPECT_EQ(left(again, 0), 0.0f);
  EXPECT_EQ(left(again, 13), 0.1f * 3);
}

// Starts from a case where all four conditions hold and then takes them away. The unattached case
// also skips connect, which would refuse the node.
TEST(OfflineMixTest, NodeSoundsOnlyWhenAttachedConnectedPlayingAndEngineRunning) {
  struct Case {
    const char* name;
    bool attach;
    bool connect;
    bool play;
    bool start;
  };
  const Case cases[] = {
      {"everything", true, true, true, true},      {"not attached", false, false, true, true},
      {"not connected", true, false, true, true},  {"not playing", true, true, false, true},
      {"engine stopped", true, true, true, false},
  };
  for (const Case& c : cases) {
    auto output = AudioOutput::offline();
    AudioEngine engine(output);
    auto node = std::make_shared<AudioPlayerNode>();
    if (c.attach) engine.attach(node);
    if (c.connect) {
      ASSERT_TRUE(engine.connect(*node, AudioFormat{44'100.0, 2})) << c.name;
    }
    if (c.start) {
      ASSERT_TRUE(engine.start()) << c.name;
    }
    node->scheduleBuffer(makeBuffer(32, 2, [](auto, auto) { return 0.5f; }));
    if (c.play) node->play();
    const bool everything = c.attach && c.connect && c.play && c.start;
    const std::vector<float> mix = output->renderOffline(32);
    EXPECT_EQ(mix[0], everything ? 0.5f : 0.0f) << c.name;
    EXPECT_EQ(engine.isRunning(), c.start) << c.name;
    // Nothing is consumed while the node cannot sound.
    EXPECT_EQ(node->scheduledBufferCount(), everything ? 0u : 1u) << c.name;
  }
}

// The engine accepts mono or stereo at the output's own rate. A refusal comes back as an error
// value, not an exception, and leaves the node unconnected.
TEST(OfflineMixTest, ConnectRefusesUnattachedNodesAndFormatsTheMixerCannotTake) {
  auto output = AudioOutput::offline();
  AudioEngine engine(output);
  auto node = std::make_shared<AudioPlayerNode>();
  const auto refused = engine.connect(*node, AudioFormat{44'100.0, 2});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().domain, "audio");

  engine.attach(node);
  EXPECT_FALSE(engine.connect(*node, AudioFormat{48'000.0, 2}));
  EXPECT_FALSE(engine.connect(*node, AudioFormat{44'100.0, 3}));
  EXPECT_FALSE(engine.isConnected(*node));
  EXPECT_TRUE(engine.connect(*node, AudioFormat{44'100.0, 1}));
  EXPECT_TRUE(engine.isConnected(*node));

  // Detaching also removes the connection, so the node would have to be attached and connected
  // again.
  engine.detach(*node);
  EXPECT_FALSE(engine.isAttached(*node));
  EXPECT_FALSE(engine.isConnected(*node));
}

TEST(OfflineMixTest, VolumesScaleMonoFeedsBothChannelsAndOtherRatesAreSkipped) {
  OfflineGraph graph;
  graph.node->setVolume(0.5f);
  graph.engine.setMainVolume(0.25f);
  graph.node->scheduleBuffer(makeBuffer(
      4, 2, [](auto, auto) { return 0.9f; }, 48'000.0));
  graph.node->scheduleBuffer(makeBuffer(4, 1, [](auto, auto) { return 0.8f; }));
  // The 48 kHz buffer is dropped without taking any time, so the mono one starts at frame 0. Node
  // and main volume multiply: 0.8 * 0.5 * 0.25 = 0.1 in both channels.
  const std::vector<float> mix = graph.output->renderOffline(8);
  EXPECT_EQ(left(mix, 0), 0.8f * (0.5f * 0.25f));
  EXPECT_EQ(right(mix, 3), 0.8f * (0.5f * 0.25f));
  EXPECT_EQ(left(mix, 4), 0.0f);
  EXPECT_EQ(graph.node->scheduledBufferCount(), 0u);
}

// Values outside 0 to 1 are moved to the nearer end, and NaN becomes 0, so a bad gain silences the
// sound instead of spoiling the samples.
TEST(OfflineMixTest, GainsAreClampedToUnitRange) {
  struct Case {
    float requested;
    float stored;
  };
  const Case cases[] = {
      {0.24f, 0.24f}, {-1.0f, 0.0f}, {3.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Case& c : cases) {
    AudioPlayerNode node;
    node.setVolume(c.requested);
    EXPECT_EQ(node.volume(), c.stored) << c.requested;
    AudioEngine engine(AudioOutput::offline());
    engine.setMainVolume(c.requested);
    EXPECT_EQ(engine.mainVolume(), c.stored) << c.requested;
  }
}

TEST(OfflineMixTest, EnginesOnOneOutputAreSummedClampedAndHeardByTheTap) {
  auto output = AudioOutput::offline();
  AudioEngine cues(output);
  AudioEngine score(output);
  auto cueNode = std::make_shared<AudioPlayerNode>();
  auto scoreNode = std::make_shared<AudioPlayerNode>();
  cues.attach(cueNode);
  score.attach(scoreNode);
  ASSERT_TRUE(cues.connect(*cueNode, AudioFormat{44'100.0, 2}));
  ASSERT_TRUE(score.connect(*scoreNode, AudioFormat{44'100.0, 2}));
  ASSERT_TRUE(cues.start());
  ASSERT_TRUE(score.start());
  cueNode->play();
  scoreNode->play();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Frame 3 is NaN. It must come out as silence, even though the other engine adds -0.5 there, and
  // must not reach the tap.
  cueNode->scheduleBuffer(makeBuffer(4, 2, [nan](auto f, auto) { return f == 3 ? nan : 0.75f; }));
  scoreNode->scheduleBuffer(makeBuffer(4, 2, [](auto f, auto) { return f < 2 ? 0.125f : -0.5f; }));
  scoreNode->scheduleBuffer(makeBuffer(2, 2, [](auto, auto) { return -0.75f; }));

  std::vector<float> heard;
  {
    Cancellable tap = output->installTap([&heard](std::span<const float> block, const AudioFormat& format) {
      EXPECT_EQ(format.channelCount, 2u);
      heard.insert(heard.end(), block.begin(), block.end());
    });
    const std::vector<float> mix = output->renderOffline(6);
    // The sums are 0.75 + 0.125, then 0.75 - 0.5, then the NaN frame. The last two frames hold the
    // score's second buffer alone, as the cue buffer has ended.
    const float expected[] = {0.875f, 0.875f, 0.25f, 0.0f, -0.75f, -0.75f};
    for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(left(mix, f), expected[f]) << f;
    EXPECT_EQ(heard, mix);

    // Past full scale the output clamps.
    cueNode->scheduleBuffer(makeBuffer(2, 2, [](auto, auto) { return -0.8f; }));
    // The two add up to -1.6, which is held at -1.
    scoreNode->scheduleBuffer(makeBuffer(2, 2, [](auto, auto) { return -0.8f; }));
    EXPECT_EQ(left(output->renderOffline(2), 0), -1.0f);
  }
  // Once the tap handle is gone it hears nothing more.
  const std::size_t heardBefore = heard.size();
  output->renderOffline(16);
  EXPECT_EQ(heard.size(), heardBefore);

  // A stopped engine leaves the mix; the other goes on.
  score.stop();
  // With both nodes given a buffer, hearing 0.25 and not 0.75 shows that only the running engine
  // is mixed.
  cueNode->scheduleBuffer(makeBuffer(2, 2, [](auto, auto) { return 0.25f; }));
  scoreNode->scheduleBuffer(makeBuffer(2, 2, [](auto, auto) { return 0.5f; }));
  EXPECT_EQ(left(output->renderOffline(2), 0), 0.25f);
}

}  // namespace
}  // namespace platform::audio
