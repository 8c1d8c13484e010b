#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/camera/CameraSource.h"
#include "platform/vision/PersonSegmenter.h"

namespace creator_test {

// A segmenter with a fixed answer: the left `personColumns` of a `width` x `height` mask are the
// person, or no answer at all. Counts its calls.
class FixedSegmenter final : public platform::vision::PersonSegmenter {
 public:
  FixedSegmenter(int width, int height, int personColumns, std::shared_ptr<std::atomic<int>> calls = nullptr,
                 bool fails = false)
      : width_(width), height_(height), columns_(personColumns), calls_(std::move(calls)), fails_(fails) {}
  std::optional<platform::vision::GrayImage> segment(const platform::vision::BgraImage&) override {
    if (calls_) ++*calls_;
    if (fails_) return std::nullopt;
    platform::vision::GrayImage mask(width_, height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < columns_; ++x) mask.pixels[static_cast<std::size_t>(y) * width_ + x] = 255;
    return mask;
  }

 private:
  int width_, height_, columns_;
  std::shared_ptr<std::atomic<int>> calls_;
  bool fails_;
};

// Counts what the feed asks of a camera (a synthetic one underneath), and can hold the access
// check until released so a test can act while a start is under way.
struct CameraCalls {
  std::atomic<int> configures{0};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::mutex mutex;
  std::condition_variable wake;
  bool holdAccess = false;
  bool accessReached = false;

  void release() {
    std::lock_guard lock(mutex);
    holdAccess = false;
    wake.notify_all();
  }
  void waitUntilAccessReached() {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return accessReached; });
  }
};

class CountingCamera final : public platform::CameraSource {
 public:
  CountingCamera(std::shared_ptr<CameraCalls> calls, platform::SyntheticCameraOptions options = {})
      : calls_(std::move(calls)), inner_(platform::makeSyntheticCameraSource(options)) {}
  platform::CameraAccess access() const override {
    std::unique_lock lock(calls_->mutex);
    calls_->accessReached = true;
    calls_->wake.notify_all();
    calls_->wake.wait(lock, [&] { return !calls_->holdAccess; });
    return inner_->access();
  }
  void requestAccess(std::function<void(bool)> answer) override { inner_->requestAccess(std::move(answer)); }
  bool configure() override {
    ++calls_->configures;
    return inner_->configure();
  }
  bool isConfigured() const override { return inner_->isConfigured(); }
  void startRunning(FrameHandler onFrame) override {
    ++calls_->starts;
    inner_->startRunning(std::move(onFrame));
  }
  void stopRunning() override {
    if (inner_->isRunning()) ++calls_->stops;
    inner_->stopRunning();
  }
  bool isRunning() const override { return inner_->isRunning(); }

 private:
  std::shared_ptr<CameraCalls> calls_;
  std::unique_ptr<platform::CameraSource> inner_;
};

}  // namespace creator_test
