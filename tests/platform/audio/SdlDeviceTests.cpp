// The SDL2 backend, on whatever driver the test environment names (the dummy driver in CI, which
// still runs the audio callback in real time).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioTestSupport.h"

namespace platform::audio {
namespace {

using testing::makeBuffer;
using testing::ScopedAudioDriver;
using testing::waitFor;

// A GTEST_SKIP in SetUp also keeps the test body from running, so without the dummy driver no
// device is opened.
class SdlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::usingDummyAudioDriver()) {
      GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy, as the test environment sets it";
    }
  }
};

TEST_F(SdlDeviceTest, RunningEngineIsPulledByTheDeviceAndTheTapHearsItsBuffers) {
  auto output = AudioOutput::withDevice(makeSdlAudioDevice());
  AudioEngine engine(output);
  auto node = std::make_shared<AudioPlayerNode>();
  engine.attach(node);
  ASSERT_TRUE(engine.connect(*node, output->format()));

  // The tap writes peak and heardFrames on the audio callback's thread while this thread polls
  // them, so both sides take the mutex.
  std::mutex mutex;
  float peak = 0.0f;
  std::uint64_t heardFrames = 0;
  // The tap captures the three variables above by reference; being declared after them, it is
  // destroyed before them.
  Cancellable tap = output->installTap([&](std::span<const float> block, const AudioFormat& format) {
    std::lock_guard lock(mutex);
    for (float sample : block) peak = std::max(peak, std::fabs(sample));
    // The block holds the samples of all channels together, so 1024 stereo samples count as 512
    // frames.
    heardFrames += block.size() / format.channelCount;
  });

  EXPECT_FALSE(output->isDeviceOpen());
  const auto started = engine.start();
  // The streamed message is evaluated only when the assertion fails, so error() is not read on a
  // successful start.
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_TRUE(engine.isRunning());
  EXPECT_TRUE(output->isDeviceOpen());

  // A tenth of a second of a 0.5 square wave.
  node->scheduleBuffer(makeBuffer(4410, 2, [](auto f, auto) { return (f / 50) % 2 == 0 ? 0.5f : -0.5f; }));
  node->play();
  ASSERT_TRUE(waitFor([&] { return node->scheduledBufferCount() == 0; }))
      << "the device never pulled the buffer";
  EXPECT_EQ(node->playedFrameCount(), 4410u);
  // An empty queue does not show that the tap has already been handed the last block, so its own
  // count is waited for separately.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return heardFrames >= 4410;
  }));
  {
    std::lock_guard lock(mutex);
    // 0.5 is exact in a float, so a gain that altered the samples on the way would break the
    // equality.
    EXPECT_EQ(peak, 0.5f);
  }

  engine.stop();
  EXPECT_FALSE(engine.isRunning());
  EXPECT_FALSE(output->isDeviceOpen());
  // Read after the stop, so a pull during the next 50 ms would change the count.
  const std::uint64_t rendered = output->renderedFrameCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(output->renderedFrameCount(), rendered) << "a stopped output must not be pulled";

  // The device opens again for the next start.
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(waitFor([&] { return output->renderedFrameCount() > rendered; }));
}

TEST_F(SdlDeviceTest, DeviceStaysOpenUntilTheLastEngineStops) {
  auto output = AudioOutput::withDevice(makeSdlAudioDevice());
  // Held by pointer so that it can be destroyed in the middle of the test while the second engine
  // runs on.
  auto first = std::make_unique<AudioEngine>(output);
  AudioEngine second(output);
  ASSERT_TRUE(first->start());
  ASSERT_TRUE(second.start());
  first.reset();  // destroying a running engine stops it
  EXPECT_TRUE(output->isDeviceOpen());
  // An open device could still be idle; only a count that grows past this value shows that it is
  // being pulled.
  const std::uint64_t rendered = output->renderedFrameCount();
  EXPECT_TRUE(waitFor([&] { return output->renderedFrameCount() > rendered; }));
  second.stop();
  EXPECT_FALSE(output->isDeviceOpen());
}

TEST_F(SdlDeviceTest, MachineWithoutAudioOutputReportsThatTheEngineDidNotStart) {
  auto output = AudioOutput::withDevice(makeSdlAudioDevice());
  AudioEngine engine(output);
  {
    // The unusable driver is in force only inside this block, so the start after it sees the test
    // environment's driver again.
    ScopedAudioDriver none(testing::kNoSuchAudioDriver);
    const auto started = engine.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().domain, "audio");
    EXPECT_FALSE(started.error().message.empty());
    EXPECT_FALSE(engine.isRunning());
    EXPECT_FALSE(output->isDeviceOpen());
    engine.stop();  // harmless on an engine that never ran
  }
  // Once an output exists, a later start succeeds.
  const auto retried = engine.start();
  EXPECT_TRUE(retried) << retried.error().message;
  EXPECT_TRUE(engine.isRunning());
}

TEST_F(SdlDeviceTest, SystemOutputIsOneSharedStereoOutput) {
  auto output = systemAudioOutput();
  EXPECT_EQ(output, systemAudioOutput());
  EXPECT_FALSE(output->isOffline());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(output->format(), (AudioFormat{44'100.0, 2}));
  AudioEngine engine;
  // Comparing addresses shows that a default-constructed engine uses the shared output itself and
  // not another with an equal format.
  EXPECT_EQ(&engine.output(), output.get());
  ASSERT_TRUE(engine.start());
  EXPECT_TRUE(output->isDeviceOpen());
}

}  // namespace
}  // namespace platform::audio
