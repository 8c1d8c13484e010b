#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/camera/CameraSource.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/WorkerQueue.h"

namespace platform {

namespace {

bool insideEllipse(double x, double y, double cx, double cy, double rx, double ry) {
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1;
}

class SyntheticCameraSource final : public CameraSource {
 public:
  explicit SyntheticCameraSource(SyntheticCameraOptions options) : options_(options) {}
  ~SyntheticCameraSource() override { stopRunning(); }

  CameraAccess access() const override { return access_; }
  void requestAccess(std::function<void(bool)> answer) override {
    access_ = options_.grantOnRequest ? CameraAccess::authorized : CameraAccess::denied;
    // Answered later and on another thread, as a real permission prompt is.
    answers_.post([answer = std::move(answer), granted = options_.grantOnRequest] { answer(granted); });
  }
  bool configure() override {
    configured_ = options_.present;
    return configured_;
  }
  bool isConfigured() const override { return configured_; }
  void startRunning(FrameHandler onFrame) override {
    if (running_ || !configured_) return;
    running_ = true;
    stop_ = false;
    thread_ = std::thread([this, onFrame = std::move(onFrame)] {
      const auto period = std::chrono::duration<double>(1.0 / std::max(1.0, options_.fps));
      auto next = std::chrono::steady_clock::now();
      for (int index = 0; !stop_; ++index) {
        CameraFrame frame;
        frame.image = syntheticCameraScene(options_.width, options_.height, index);
        frame.timestampSec = systemClock().monotonicSeconds();
        onFrame(std::move(frame));
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
      }
    });
  }
  void stopRunning() override {
    if (!running_) return;
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    running_ = false;
  }
  bool isRunning() const override { return running_; }

 private:
  SyntheticCameraOptions options_;
  CameraAccess access_ = options_.access;
  bool configured_ = false;
  bool running_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  WorkerQueue answers_{WorkerQueue::CloseMode::drain};  // an asked question is always answered
};

}  // namespace

BgraImage syntheticCameraScene(int width, int height, int index, GrayImage* figureMask) {
  BgraImage image(width, height);
  if (figureMask) *figureMask = GrayImage(width, height);
  // The figure sways from side to side; head and shoulders over a chest reaching the bottom edge.
  const double cx = width * (0.5 + 0.22 * std::sin(index * 0.11));
  const double headY = height * 0.36, headRx = width * 0.085, headRy = height * 0.14;
  const double bodyTop = height * 0.55, bodyRx = width * 0.2, bodyRy = height * 0.32;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.at(x, y);
      // A still room: a warm wall with a shelf and a window.
      std::uint8_t r = static_cast<std::uint8_t>(150 + 40 * y / height), g = 120, b = 90;
      if (x > width * 0.08 && x < width * 0.3 && y > height * 0.1 && y < height * 0.4)
        r = 170, g = 200, b = 230;
      if (y > height * 0.62 && y < height * 0.66) r = 90, g = 60, b = 40;
      if ((x / 16 + y / 16) % 7 == 0) r = static_cast<std::uint8_t>(r - 20);
      const bool head = insideEllipse(x, y, cx, headY, headRx, headRy);
      const bool body = y >= bodyTop && insideEllipse(x, y, cx, bodyTop + bodyRy, bodyRx, bodyRy);
      if (head) r = 220, g = 175, b = 145;
      if (body) r = 40, g = 80, b = 190;
      if (figureMask && (head || body)) figureMask->pixels[static_cast<std::size_t>(y) * width + x] = 255;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  return image;
}

std::unique_ptr<CameraSource> makeSyntheticCameraSource(SyntheticCameraOptions options) {
  return std::make_unique<SyntheticCameraSource>(options);
}

std::unique_ptr<CameraSource> makeDefaultCameraSource() {
  const std::string device = environmentValue(kCameraDeviceVariable).value_or(kDefaultCameraDevice);
  if (device == "synthetic") return makeSyntheticCameraSource();
  return makeV4l2CameraSource(device);
}

}  // namespace platform
