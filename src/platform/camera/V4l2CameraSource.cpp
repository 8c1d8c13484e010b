#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/camera/CameraSource.h"
#include "platform/foundation/Clock.h"

namespace platform {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr unsigned kBufferCount = 3;

int xioctl(int fd, unsigned long request, void* arg) {
  int result;
  do {
    result = v4l2_ioctl(fd, request, arg);
  } while (result == -1 && errno == EINTR);
  return result;
}

// Capture through libv4l2, asking for BGR24 (libv4l2 converts from YUYV or MJPEG when the camera
// has no such format) with memory-mapped buffers; the capture thread converts to BGRA.
class V4l2CameraSource final : public CameraSource {
 public:
  explicit V4l2CameraSource(std::string device) : device_(std::move(device)) {}
  ~V4l2CameraSource() override {
    stopRunning();
    closeDevice();
  }

  CameraAccess access() const override {
    // The node exists but this user may not open it: what a refused permission is on Linux.
    if (::access(device_.c_str(), F_OK) == 0 && ::access(device_.c_str(), R_OK | W_OK) != 0 &&
        errno == EACCES)
      return CameraAccess::denied;
    return CameraAccess::authorized;
  }
  void requestAccess(std::function<void(bool)> answer) override {
    answer(access() == CameraAccess::authorized);
  }

  bool configure() override {
    if (fd_ >= 0) return true;
    // Without O_NONBLOCK, VIDIOC_DQBUF could block with no frame ready, and the capture loop would
    // not get back to its stop_ check.
    fd_ = v4l2_open(device_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) return false;
    v4l2_capability caps{};
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = kWidth;
    format.fmt.pix.height = kHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // VIDIOC_S_FMT may change the request and still succeed, so the returned format is checked
    // rather than the one asked for. A zero height would break the height_ - 1 arithmetic in
    // capture.
    if (xioctl(fd_, VIDIOC_QUERYCAP, &caps) < 0 || !(caps.capabilities & V4L2_CAP_VIDEO_CAPTURE) ||
        !(caps.capabilities & V4L2_CAP_STREAMING) || xioctl(fd_, VIDIOC_S_FMT, &format) < 0 ||
        format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 || format.fmt.pix.width == 0 ||
        format.fmt.pix.height == 0 || format.fmt.pix.width > 8192 || format.fmt.pix.height > 8192) {
      closeDevice();
      return false;
    }
    width_ = static_cast<int>(format.fmt.pix.width);
    height_ = static_cast<int>(format.fmt.pix.height);
    const std::uint64_t minStride = static_cast<std::uint64_t>(width_) * 3;
    // Rows may be padded, so the driver's stride is kept when it is larger: at 640 pixels the
    // floor is 1920 bytes, and a reported 2048 wins while a reported 0 does not.
    stride_ = std::max<std::uint64_t>(format.fmt.pix.bytesperline, minStride);
    if (!mapBuffers()) {
      closeDevice();
      return false;
    }
    return true;
  }
  bool isConfigured() const override { return fd_ >= 0; }

  void startRunning(FrameHandler onFrame) override {
    if (running_ || fd_ < 0) return;
    // Stopping the stream takes every buffer out of the driver's queue, so each start must queue
    // them all again.
    for (unsigned i = 0; i < buffers_.size(); ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0) return;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return;
    running_ = true;
    stop_ = false;
    thread_ = std::thread([this, onFrame = std::move(onFrame)] { capture(onFrame); });
  }

  void stopRunning() override {
    if (!running_) return;
    stop_ = true;
    // Waits for a frame handler in progress, so this must not be called from within the handler,
    // which runs on that same thread.
    if (thread_.joinable()) thread_.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
    running_ = false;
  }
  bool isRunning() const override { return running_; }

 private:
  struct Mapped {
    void* start = MAP_FAILED;
    std::size_t length = 0;
  };

  bool mapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count < 1) return false;
    for (unsigned i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) return false;
      Mapped mapped;
      mapped.length = buffer.length;
      mapped.start =
          v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
      // Buffers mapped so far are already in buffers_, so configure's closeDevice call releases
      // them.
      if (mapped.start == MAP_FAILED) return false;
      buffers_.push_back(mapped);
    }
    return true;
  }

  void closeDevice() {
    for (const Mapped& mapped : buffers_)
      if (mapped.start != MAP_FAILED) v4l2_munmap(mapped.start, mapped.length);
    buffers_.clear();
    if (fd_ >= 0) v4l2_close(fd_);
    fd_ = -1;
  }

  void capture(const FrameHandler& onFrame) {
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, 100);
      if (ready <= 0) continue;
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      if (xioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
        if (errno == EAGAIN) continue;
        break;  // the camera went away; the facecam keeps its last frame
      }
      if (buffer.index < buffers_.size()) {
        const std::uint64_t need =
            stride_ * static_cast<std::uint64_t>(height_ - 1) + std::uint64_t(width_) * 3;
        if (buffer.bytesused >= need && buffers_[buffer.index].length >= need) {
          CameraFrame frame;
          frame.image = BgraImage(width_, height_);
          const auto* src = static_cast<const std::uint8_t*>(buffers_[buffer.index].start);
          for (int y = 0; y < height_; ++y) {
            const std::uint8_t* row = src + stride_ * static_cast<std::uint64_t>(y);
            std::uint8_t* out = frame.image.at(0, y);
            for (int x = 0; x < width_; ++x) {
              out[x * 4 + 0] = row[x * 3 + 0];
              out[x * 4 + 1] = row[x * 3 + 1];
              out[x * 4 + 2] = row[x * 3 + 2];
              out[x * 4 + 3] = 255;
            }
          }
          frame.timestampSec = systemClock().monotonicSeconds();
          onFrame(std::move(frame));
        }
      }
      xioctl(fd_, VIDIOC_QBUF, &buffer);
    }
  }

  std::string device_;
  int fd_ = -1;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t stride_ = 0;
  std::vector<Mapped> buffers_;
  bool running_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<CameraSource> makeV4l2CameraSource(std::string devicePath) {
  return std::make_unique<V4l2CameraSource>(std::move(devicePath));
}

}  // namespace platform
