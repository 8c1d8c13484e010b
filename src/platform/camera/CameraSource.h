#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Images.h"

namespace platform {

// Whether the program may use the camera. Linux has no permission prompt: a device that can be
// opened is authorised, one whose node refuses this user is denied.
enum class CameraAccess { authorized, notDetermined, restricted, denied };

struct CameraFrame {
  BgraImage image;          // opaque BGRA
  double timestampSec = 0;  // monotonic
};

// One camera: configured once, then started and stopped any number of times. Frames arrive on the
// source's own capture thread; a receiver that is still busy with the previous frame should drop
// the new one (the capture never queues). Every method is called from one thread at a time (the
// facecam's serial queue).
class CameraSource {
 public:
  using FrameHandler = std::function<void(CameraFrame&&)>;
  virtual ~CameraSource() = default;

  virtual CameraAccess access() const = 0;
  // Asks the user where the platform asks (never on Linux); the answer may come on any thread.
  virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
  // Opens the device and sets 640 x 480 capture; false when there is no usable camera. A failed
  // configuration may be tried again later.
  virtual bool configure() = 0;
  virtual bool isConfigured() const = 0;
  // Starts the capture thread delivering frames to `onFrame` (after configure()).
  virtual void startRunning(FrameHandler onFrame) = 0;
  // Stops the capture thread; no frame is delivered after it returns.
  virtual void stopRunning() = 0;
  virtual bool isRunning() const = 0;
};

// The V4L2 camera at `devicePath` through libv4l2, which converts the camera's own format.
std::unique_ptr<CameraSource> makeV4l2CameraSource(std::string devicePath);

// A camera that needs no device: a figure moving in front of a still room, at `fps`. `access` is
// what it reports, so tests reach the refused paths; with `present` false configure() fails.
struct SyntheticCameraOptions {
  int width = 640;
  int height = 480;
  double fps = 30;
  CameraAccess access = CameraAccess::authorized;
  bool grantOnRequest = true;
  bool present = true;
};
std::unique_ptr<CameraSource> makeSyntheticCameraSource(SyntheticCameraOptions options = {});

// Frame `index` of the synthetic camera's scene, and the figure's mask (255 on the figure) for it.
BgraImage syntheticCameraScene(int width, int height, int index, GrayImage* figureMask = nullptr);

// The camera the facecam uses: the device named by GLOAMHOLD_CAMERA_DEVICE (a device path, or
// "synthetic" for the synthetic camera), else kDefaultCameraDevice.
inline constexpr const char* kDefaultCameraDevice = "/dev/video0";
inline constexpr const char* kCameraDeviceVariable = "GLOAMHOLD_CAMERA_DEVICE";
std::unique_ptr<CameraSource> makeDefaultCameraSource();

}  // namespace platform
