#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/camera/CameraSource.h"

namespace {

TEST(V4l2CameraSource, AMissingDeviceIsNoCameraAndCanBeTriedAgain) {
  auto camera = platform::makeV4l2CameraSource("/dev/gloamhold-no-such-camera");
  // Access and presence are separate answers: a missing node still reports authorized, and its
  // absence shows only in configure().
  EXPECT_EQ(camera->access(), platform::CameraAccess::authorized);
  EXPECT_FALSE(camera->configure());
  EXPECT_FALSE(camera->isConfigured());
  EXPECT_FALSE(camera->configure());
  camera->startRunning([](platform::CameraFrame&&) { ADD_FAILURE() << "a frame from no camera"; });
  EXPECT_FALSE(camera->isRunning());
}

TEST(V4l2CameraSource, ANodeThatIsNoCameraIsRefused) {
  // /dev/null opens but answers no capture ioctl.
  auto camera = platform::makeV4l2CameraSource("/dev/null");
  EXPECT_FALSE(camera->configure());
}

TEST(SyntheticCameraSource, DeliversFramesOnItsOwnThreadUntilStopped) {
  auto camera = platform::makeSyntheticCameraSource({.width = 320, .height = 240, .fps = 100});
  ASSERT_TRUE(camera->configure());
  std::atomic<int> frames{0};
  std::atomic<bool> wrongSize{false};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> onCaller{false};
  camera->startRunning([&](platform::CameraFrame&& frame) {
    if (frame.image.width() != 320 || frame.image.height() != 240) wrongSize = true;
    if (std::this_thread::get_id() == caller) onCaller = true;
    ++frames;
  });
  EXPECT_TRUE(camera->isRunning());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard
  while (frames < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  camera->stopRunning();
  const int atStop = frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(atStop, 5);
  EXPECT_EQ(frames, atStop) << "a frame after stopRunning returned";
  EXPECT_FALSE(wrongSize);
  EXPECT_FALSE(onCaller);
}

TEST(SyntheticCameraSource, TheFigureMovesOverAStillRoom) {
  platform::GrayImage maskA, maskB;
  const auto a = platform::syntheticCameraScene(160, 120, 0, &maskA);
  const auto b = platform::syntheticCameraScene(160, 120, 10, &maskB);
  EXPECT_NE(maskA.pixels, maskB.pixels);
  // Pixels off the figure in both frames are the same room.
  for (std::size_t i = 0; i < maskA.pixels.size(); ++i)
    if (!maskA.pixels[i] && !maskB.pixels[i]) {
      ASSERT_EQ(a.bytes()[i * 4], b.bytes()[i * 4]);
    }
}

TEST(SyntheticCameraSource, ReportsTheAccessAndPresenceItWasGiven) {
  auto absent = platform::makeSyntheticCameraSource({.present = false});
  EXPECT_FALSE(absent->configure());
  auto denied = platform::makeSyntheticCameraSource({.access = platform::CameraAccess::denied});
  EXPECT_EQ(denied->access(), platform::CameraAccess::denied);
}

}  // namespace
