#include "studio/creator/KezCreatorCameraFeedV1045.h"

#include <cstdio>

#include "platform/vision/ImageFilters.h"

namespace {

constexpr const char* kLiveCameraActive = "Live Camera Active";
constexpr const char* kPermissionDenied = "Camera permission denied — using Studio Preview";
constexpr const char* kRestricted = "Camera restricted — using Studio Preview";
constexpr const char* kNoCamera = "No front camera detected — using Studio Preview";

}  // namespace

KezCreatorCameraFeedV1045::KezCreatorCameraFeedV1045(
    std::unique_ptr<platform::CameraSource> camera,
    std::unique_ptr<platform::vision::PersonSegmenter> segmenter)
    : camera_(std::move(camera)),
      segmenter_(std::move(segmenter)),
      queue_(std::make_shared<platform::WorkerQueue>(platform::WorkerQueue::CloseMode::drop)) {}

std::shared_ptr<KezCreatorCameraFeedV1045> KezCreatorCameraFeedV1045::create(
    std::unique_ptr<platform::CameraSource> camera,
    std::unique_ptr<platform::vision::PersonSegmenter> segmenter) {
  // The constructor is private, so make_shared cannot reach it. The feed has to live in a
  // shared_ptr, because start() and stop() depend on weak_from_this().
  return std::shared_ptr<KezCreatorCameraFeedV1045>(
      new KezCreatorCameraFeedV1045(std::move(camera), std::move(segmenter)));
}

std::shared_ptr<KezCreatorCameraFeedV1045> KezCreatorCameraFeedV1045::createDefault() {
  return create(platform::makeDefaultCameraSource(), makeSegmenter());
}

std::unique_ptr<platform::vision::PersonSegmenter> KezCreatorCameraFeedV1045::makeSegmenter(
    const std::filesystem::path& model) {
  auto segmenter = platform::vision::makeModelPersonSegmenter(model);
  if (segmenter) return segmenter.releaseValue();
  std::fprintf(stderr, "facecam: %s; using the classical person segmenter instead\n",
               segmenter.error().message.c_str());
  return platform::vision::makeClassicalPersonSegmenter();
}

KezCreatorCameraFeedV1045::~KezCreatorCameraFeedV1045() {
  // The capture thread must be gone before the queue it posts to.
  if (camera_) camera_->stopRunning();
  queue_.reset();
}

void KezCreatorCameraFeedV1045::setOnFrameReady(FrameCallback callback) {
  std::lock_guard lock(callbackLock_);
  onFrameReady_ = std::move(callback);
}

void KezCreatorCameraFeedV1045::updateSettings(KezFacecamBackgroundModeV1045 bgMode, bool mirrored) {
  std::lock_guard lock(lock_);
  bgMode_ = bgMode;
  mirrored_ = mirrored;
}

void KezCreatorCameraFeedV1045::start(Completion completion) {
  *wanted_ = true;
  std::weak_ptr<KezCreatorCameraFeedV1045> weak = weak_from_this();
  queue_->post([weak, completion = std::move(completion)]() mutable {
    auto feed = weak.lock();
    if (!feed) return;
    switch (feed->camera_ ? feed->camera_->access() : platform::CameraAccess::authorized) {
      case platform::CameraAccess::authorized:
        feed->startSessionOnQueue(std::move(completion));
        break;
      case platform::CameraAccess::notDetermined:
        feed->camera_->requestAccess([weak, completion = std::move(completion)](bool granted) mutable {
          if (!granted) {
            completion(false, kPermissionDenied);
            return;
          }
          if (auto strong = weak.lock()) strong->startSessionOnQueue(std::move(completion));
        });
        break;
      case platform::CameraAccess::restricted:
      case platform::CameraAccess::denied:
        completion(false, kRestricted);
        break;
    }
  });
}

void KezCreatorCameraFeedV1045::startSessionOnQueue(Completion completion) {
  std::weak_ptr<KezCreatorCameraFeedV1045> weak = weak_from_this();
  queue_->post([weak, completion = std::move(completion)] {
    auto feed = weak.lock();
    if (!feed) return;
    if (!feed->camera_ || (!feed->camera_->isConfigured() && !feed->camera_->configure())) {
      completion(false, kNoCamera);
      return;
    }
    // Switched off while this start waited: the camera stays off and nothing claims it is live.
    if (!*feed->wanted_) {
      completion(false, "");
      return;
    }
    if (!feed->camera_->isRunning())
      feed->camera_->startRunning([weak, queue = feed->queue_, inFlight = feed->frameInFlight_,
                                   wanted = feed->wanted_](platform::CameraFrame&& frame) {
        // A frame that arrives while the previous one is still being processed is late: drop it.
        if (inFlight->exchange(true)) return;
        queue->post([weak, inFlight, wanted, image = std::move(frame.image)] {
          // Once stopped, a frame still in line leaves the feed alone, so the owner that
          // stopped it is the one that releases it.
          if (*wanted)
            if (auto strong = weak.lock()) strong->deliver(image);
          *inFlight = false;
        });
      });
    completion(true, kLiveCameraActive);
  });
}

void KezCreatorCameraFeedV1045::stop() {
  *wanted_ = false;
  std::weak_ptr<KezCreatorCameraFeedV1045> weak = weak_from_this();
  queue_->post([weak] {
    auto feed = weak.lock();
    if (!feed || !feed->camera_) return;
    if (feed->camera_->isRunning()) feed->camera_->stopRunning();
  });
}

void KezCreatorCameraFeedV1045::stopAndWait() {
  stop();
  queue_->sync();
}

void KezCreatorCameraFeedV1045::deliver(const platform::vision::BgraImage& image) {
  platform::vision::BgraImage output = processFrame(image);
  if (output.empty()) return;
  // The processed frame is already a canvas bitmap: hand its buffer over rather than copy it.
  auto bitmap = std::make_shared<const platform::canvas::Bitmap>(std::move(output));
  FrameCallback callback;
  {
    std::lock_guard lock(callbackLock_);
    callback = onFrameReady_;
  }
  if (callback) callback(std::move(bitmap));
}

platform::vision::BgraImage KezCreatorCameraFeedV1045::processFrame(
    const platform::vision::BgraImage& camera) {
  namespace vision = platform::vision;
  KezFacecamBackgroundModeV1045 mode;
  bool mirrored;
  {
    std::lock_guard lock(lock_);
    mode = bgMode_;
    mirrored = mirrored_;
  }
  if (camera.empty()) return {};
  vision::BgraImage image = mirrored ? vision::mirrored(camera) : camera;
  if (mode == KezFacecamBackgroundModeV1045::fullCamera || !segmenter_) return image;

  // The segmenter sees the camera's own pixels; its mask is mirrored like the image.
  std::optional<vision::GrayImage> mask = segmenter_->segment(camera);
  if (!mask ||
      mask->pixels.size() != static_cast<std::size_t>(std::max(mask->width, 0)) * std::max(mask->height, 0))
    return image;
  vision::GrayImage fitted =
      vision::scaledMask(mirrored ? vision::mirrored(*mask) : *mask, image.width(), image.height());
  vision::BgraImage output =
      mode == KezFacecamBackgroundModeV1045::studioBlur
          ? vision::blendWithMask(image, vision::gaussianBlurred(image, kStudioBlurSigma), fitted)
          : vision::cutOut(image, fitted);
  return output.empty() ? image : output;
}
