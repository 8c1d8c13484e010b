#include "studio/creator/KezCreatorStudioControllerV1045.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>

#include "platform/foundation/Verify.h"
#include "studio/creator/KezViralAutoClipper9x16V1030.h"

// POSIX leaves this declaration to the program. It is handed to the child so that xdg-open
// inherits the desktop session's environment.
extern char** environ;

namespace {

constexpr double kReapIntervalSec = 1.0;

constexpr const char* kRecorderUnavailable =
    "Screen Recorder ready (enable Screen Recording in System Settings)";

// Opens the folder of `file` in the desktop's file manager: xdg-open started with an argument
// vector (no shell sees the path). It hands the folder on and exits; the main queue looks for its
// exit once a second, so neither the caller nor a thread waits on an outside program.
void openFolderInFileManager(const std::filesystem::path& file, platform::MainQueue& queue) {
  const std::string folder = file.parent_path().string();
  char program[] = "xdg-open";
  std::vector<char> argument(folder.begin(), folder.end());
  argument.push_back('\0');
  char* argv[] = {program, argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  auto reaping = std::make_shared<platform::TaskHandle>();
  *reaping = queue.scheduleRepeating(kReapIntervalSec, [child, reaping] {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != 0) reaping->cancel();  // reaped, or no longer ours
  });
}

}  // namespace

KezCreatorStudioControllerV1045::KezCreatorStudioControllerV1045(Services services)
    : services_(std::move(services)) {
  GLOAM_VERIFY(services_.queue != nullptr, "the creator studio needs the main queue");
  if (!services_.clock) services_.clock = &platform::systemClock();
  cameraFeed_ = services_.cameraFeed ? services_.cameraFeed : KezCreatorCameraFeedV1045::createDefault();
}

std::shared_ptr<KezCreatorStudioControllerV1045> KezCreatorStudioControllerV1045::create(Services services) {
  std::shared_ptr<KezCreatorStudioControllerV1045> controller(
      new KezCreatorStudioControllerV1045(std::move(services)));
  std::weak_ptr<KezCreatorStudioControllerV1045> weak = controller;
  platform::MainQueue* queue = controller->services_.queue;
  controller->cameraFeed_->updateSettings(controller->backgroundMode.value(), controller->isMirrored.value());
  controller->cameraFeed_->setOnFrameReady(
      [weak, queue](std::shared_ptr<const platform::canvas::Bitmap> frame) {
        queue->post([weak, frame = std::move(frame)]() mutable {
          if (auto strong = weak.lock()) strong->latestCameraFrame = std::move(frame);
        });
      });
  // Writes notify before storing, so the feed gets the new value with the other one as it is.
  KezCreatorStudioControllerV1045* self = controller.get();
  controller->settingsSinks_[0] =
      controller->backgroundMode.onWillChange([self](const KezFacecamBackgroundModeV1045& mode) {
        self->cameraFeed_->updateSettings(mode, *self->isMirrored);
      });
  controller->settingsSinks_[1] = controller->isMirrored.onWillChange(
      [self](const bool& mirrored) { self->cameraFeed_->updateSettings(*self->backgroundMode, mirrored); });
  return controller;
}

KezCreatorStudioControllerV1045::~KezCreatorStudioControllerV1045() {
  timer_.cancel();
  // Cleared first so that later frames find no callback. The caller may hold the feed too, so
  // releasing our pointer would not be enough to stop the camera.
  cameraFeed_->setOnFrameReady(nullptr);
  // Releasing the controller also stops the capture.
  cameraFeed_->stopAndWait();
}

void KezCreatorStudioControllerV1045::toggleCamera() {
  isCameraEnabled = !*isCameraEnabled;
  if (*isCameraEnabled) {
    cameraFeed_->updateSettings(*backgroundMode, *isMirrored);
    const std::uint64_t generation = ++cameraStartGeneration_;
    std::weak_ptr<KezCreatorStudioControllerV1045> weak = weak_from_this();
    platform::MainQueue* queue = services_.queue;
    cameraFeed_->start([weak, queue, generation](bool live, std::string status) {
      queue->post([weak, generation, live, status = std::move(status)] {
        auto self = weak.lock();
        // A start overtaken by a switch-off (or by a newer start) changes nothing.
        if (!self || !*self->isCameraEnabled || generation != self->cameraStartGeneration_) return;
        self->isUsingLiveHardwareCamera = live;
        self->statusMessage = status;
      });
    });
    startMicPulseTimer();
  } else {
    ++cameraStartGeneration_;
    cameraFeed_->stop();
    isUsingLiveHardwareCamera = false;
    if (!*isRecording) stopTimer();
  }
}

void KezCreatorStudioControllerV1045::toggleRecording(std::string_view gameTitle) {
  if (*isRecording)
    stopRecording(gameTitle);
  else
    startRecording(gameTitle);
}

void KezCreatorStudioControllerV1045::startRecording(std::string_view) {
  const std::shared_ptr<CreatorScreenRecorder>& recorder = services_.recorder;
  if (!recorder || !recorder->isAvailable()) {
    statusMessage = kRecorderUnavailable;
    return;
  }
  recorder->setMicrophoneEnabled(*isMicIncluded);
  recorder->setCameraEnabled(false);
  std::weak_ptr<KezCreatorStudioControllerV1045> weak = weak_from_this();
  platform::MainQueue* queue = services_.queue;
  recorder->startRecording([weak, queue](std::optional<std::string> error) {
    queue->post([weak, error = std::move(error)] {
      auto self = weak.lock();
      if (!self) return;
      if (error) {
        self->statusMessage = "Rec error: " + *error;
        return;
      }
      self->isRecording = true;
      self->recordingElapsedSeconds = 0;
      self->recordingNotice = std::nullopt;
      self->statusMessage = *self->isMicIncluded ? "REC (Game + Mic + Cam)" : "REC (Game Audio)";
      self->startMicPulseTimer();
    });
  });
}

void KezCreatorStudioControllerV1045::stopRecording(std::string_view gameTitle) {
  const std::shared_ptr<CreatorScreenRecorder>& recorder = services_.recorder;
  // A second stop before the first has answered would only be refused by the recorder, and its
  // refusal would read as a failed save.
  if (!recorder || stopPending_) return;
  stopPending_ = true;
  const std::filesystem::path folder = services_.clipsDirectory.empty()
                                           ? KezViralAutoClipper9x16V1030::defaultClipsDirectory()
                                           : services_.clipsDirectory;
  std::filesystem::path output;
  try {
    output = KezViralAutoClipper9x16V1030::reserveClipFile(folder, gameTitle, "_CreatorRec_",
                                                           services_.clock->wallWholeSeconds());
  } catch (const std::filesystem::filesystem_error&) {
    // The folder error is not shown; the recorder reports what writing there does.
    output = folder / KezViralAutoClipper9x16V1030::clipFileName(gameTitle, "_CreatorRec_",
                                                                 services_.clock->wallWholeSeconds());
  }
  std::weak_ptr<KezCreatorStudioControllerV1045> weak = weak_from_this();
  platform::MainQueue* queue = services_.queue;
  recorder->stopRecording(output, [weak, queue, output](std::optional<std::string> error) {
    queue->post([weak, output, error = std::move(error)] {
      auto self = weak.lock();
      if (!self) return;
      self->stopPending_ = false;
      self->isRecording = false;
      if (!*self->isCameraEnabled) self->stopTimer();
      if (error) {
        // The name reserved for the movie holds nothing: it goes, so the folder keeps no empty file.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(output, ignored) &&
            std::filesystem::file_size(output, ignored) == 0)
          std::filesystem::remove(output, ignored);
        self->statusMessage = "Save note: " + *error;
        self->recordingNotice = *self->statusMessage;
        return;
      }
      self->statusMessage = "Saved " + output.filename().string();
      if (self->services_.revealFile)
        self->services_.revealFile(output);
      else
        openFolderInFileManager(output, *self->services_.queue);
    });
  });
}

// 240 ticks make a minute: 250 ticks give 250 / 240 = 1 and (250 / 4) mod 60 = 2, shown as
// "01:02". Hours are not split off, so 14400 ticks read "60:00".
std::string KezCreatorStudioControllerV1045::formattedRecordingTime() const {
  const std::int64_t n = *recordingElapsedSeconds;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(n / 240),
                static_cast<long long>((n / 4) % 60));
  return text;
}

double KezCreatorStudioControllerV1045::clampScale(double value) {
  // Tested first because std::max and std::min would pass a NaN through in this argument order.
  if (std::isnan(value)) return 0.55;
  return std::min(std::max(value, 0.55), 2.2);
}

platform::canvas::Size KezCreatorStudioControllerV1045::clampOffset(platform::canvas::Size offset,
                                                                    platform::canvas::Size container) {
  // The floor of 40 takes over in small containers: a width of 90 would give 39.6 and gets 40,
  // while 100 gives 44.
  const double limitX = std::max(container.width * 0.44, 40.0);
  const double limitY = std::max(container.height * 0.42, 40.0);
  auto clamp = [](double v, double limit) {
    // Comparisons with NaN are false, so the negated test sends it to the negative limit, which
    // the next test leaves alone.
    if (!(v >= -limit)) v = -limit;
    if (!(v < limit)) v = limit;
    return v;
  };
  return {clamp(offset.width, limitX), clamp(offset.height, limitY)};
}

double KezCreatorStudioControllerV1045::micLevel(double t, bool micIncluded) {
  if (!micIncluded) return 0;
  // The level depends on the time alone, so equal times give equal levels. The product lies
  // between 0 and 1 in magnitude, which keeps the result between 0.18 and 0.73.
  return std::abs(std::sin(4.7 * t) * std::cos(2.3 * t)) * 0.55 + 0.18;
}

void KezCreatorStudioControllerV1045::startMicPulseTimer() {
  if (timer_) return;
  timer_ = services_.queue->scheduleRepeatingWeak(shared_from_this(), kTimerIntervalSec,
                                                  [](KezCreatorStudioControllerV1045& self) { self.tick(); });
}

void KezCreatorStudioControllerV1045::stopTimer() {
  timer_.cancel();
  // Emptied so that hasTimer() and the check in startMicPulseTimer() see no timer and a new one
  // can be scheduled.
  timer_ = {};
}

void KezCreatorStudioControllerV1045::tick() {
  // The timer also runs for the camera alone, so ticks count only while recording. Elapsed time is
  // this count, not a clock difference.
  if (*isRecording) recordingElapsedSeconds = *recordingElapsedSeconds + 1;
  micActivityLevel = micLevel(services_.clock->wallSeconds(), *isMicIncluded);
}
