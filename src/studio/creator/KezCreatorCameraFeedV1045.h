#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/camera/CameraSource.h"
#include "platform/canvas/Bitmap.h"
#include "platform/foundation/WorkerQueue.h"
#include "platform/vision/PersonSegmenter.h"
#include "studio/creator/KezFacecamBackgroundModeV1045.h"

// The facecam's camera feed: runs the camera on a serial queue of its own, separates the person
// from the room in every frame and composites them over a transparent, blurred or untouched
// background, handing each finished frame to one callback.
//
// Threads: start(), stop(), updateSettings() and setOnFrameReady() are called from one thread (the
// main thread). Capture, configuration and frame processing run on the feed's queue; the
// completion and onFrameReady are called there (or on the thread of a permission answer).
class KezCreatorCameraFeedV1045 : public std::enable_shared_from_this<KezCreatorCameraFeedV1045> {
 public:
  using Completion = std::function<void(bool liveCameraRunning, std::string status)>;
  using FrameCallback = std::function<void(std::shared_ptr<const platform::canvas::Bitmap>)>;

  static std::shared_ptr<KezCreatorCameraFeedV1045> create(
      std::unique_ptr<platform::CameraSource> camera,
      std::unique_ptr<platform::vision::PersonSegmenter> segmenter);
  // The machine's camera (see platform::makeDefaultCameraSource) and makeSegmenter() on the
  // model among the game's resources.
  static std::shared_ptr<KezCreatorCameraFeedV1045> createDefault();
  // The selfie-segmentation model at `model`; when it is missing, fails its digest or cannot be
  // read, the classical segmenter, after one line on stderr that says why.
  static std::unique_ptr<platform::vision::PersonSegmenter> makeSegmenter(
      const std::filesystem::path& model = platform::vision::defaultSelfieSegmentationModelPath());
  ~KezCreatorCameraFeedV1045();

  void setOnFrameReady(FrameCallback callback);
  void updateSettings(KezFacecamBackgroundModeV1045 bgMode, bool mirrored);

  // Checks camera access and starts the capture. The completion is called once, unless the feed
  // is released first. A start that reaches the queue after stop() was called does not start the
  // camera and completes with false and an empty status.
  void start(Completion completion);
  void stop();
  // stop(), then waits until the camera has stopped (so no capture thread outlives the caller's
  // owner, even when a frame being processed keeps the feed alive a moment longer).
  void stopAndWait();

  // The frame pipeline on one camera image (opaque BGRA) with the current settings; the result
  // is premultiplied BGRA of the same size. Runs on the caller's thread; the queue uses it.
  platform::vision::BgraImage processFrame(const platform::vision::BgraImage& camera);

  // Sigma of the studio blur, in camera pixels.
  static constexpr double kStudioBlurSigma = 14;

 private:
  KezCreatorCameraFeedV1045(std::unique_ptr<platform::CameraSource> camera,
                            std::unique_ptr<platform::vision::PersonSegmenter> segmenter);
  void startSessionOnQueue(Completion completion);
  void deliver(const platform::vision::BgraImage& image);

  std::unique_ptr<platform::CameraSource> camera_;
  std::unique_ptr<platform::vision::PersonSegmenter> segmenter_;
  // Shared with the capture thread's frame handler, which never holds the feed itself.
  std::shared_ptr<platform::WorkerQueue> queue_;
  std::shared_ptr<std::atomic<bool>> frameInFlight_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex lock_;  // guards the two settings only
  KezFacecamBackgroundModeV1045 bgMode_ = KezFacecamBackgroundModeV1045::cutoutNoBackground;
  bool mirrored_ = true;

  std::mutex callbackLock_;
  FrameCallback onFrameReady_;
  // Switched by start() and stop() at once on the caller's thread, so a start or a frame still
  // queued behind a stop knows it is no longer wanted.
  std::shared_ptr<std::atomic<bool>> wanted_ = std::make_shared<std::atomic<bool>>(false);
};
