#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/canvas/Bitmap.h"
#include "platform/canvas/Geometry.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Published.h"
#include "studio/creator/CreatorScreenRecorder.h"
#include "studio/creator/KezCreatorCameraFeedV1045.h"
#include "studio/creator/KezFacecamBackgroundModeV1045.h"

// The model behind the creator overlay: the facecam switch and look, the microphone switch and
// level meter, and the screen-recording state with its elapsed-time display.
//
// Main thread only (the thread that drives `queue`): every published property is read and
// written there; the feed's and the recorder's answers hop to it through the main queue.
class KezCreatorStudioControllerV1045 : public std::enable_shared_from_this<KezCreatorStudioControllerV1045> {
 public:
  struct Services {
    platform::MainQueue* queue = nullptr;
    const platform::Clock* clock = nullptr;
    std::shared_ptr<KezCreatorCameraFeedV1045> cameraFeed;  // none: the machine's default feed
    std::shared_ptr<CreatorScreenRecorder> recorder;        // none: recording is unavailable
    // Where recordings go; empty: the clipper's default clips folder.
    std::filesystem::path clipsDirectory;
    // Shows a saved recording; empty: opens its folder in the desktop's file manager.
    std::function<void(const std::filesystem::path&)> revealFile;
  };

  static std::shared_ptr<KezCreatorStudioControllerV1045> create(Services services);
  ~KezCreatorStudioControllerV1045();
  KezCreatorStudioControllerV1045(const KezCreatorStudioControllerV1045&) = delete;
  KezCreatorStudioControllerV1045& operator=(const KezCreatorStudioControllerV1045&) = delete;

  platform::ChangeSignal objectWillChange;
  platform::Published<bool> isToolbarExpanded{false, &objectWillChange};
  platform::Published<bool> isCameraEnabled{false, &objectWillChange};
  // Every write also hands the mode and mirroring to the feed.
  platform::Published<KezFacecamBackgroundModeV1045> backgroundMode{
      KezFacecamBackgroundModeV1045::cutoutNoBackground, &objectWillChange};
  platform::Published<KezFacecamShapeV1045> frameShape{KezFacecamShapeV1045::freeCutout, &objectWillChange};
  platform::Published<bool> isMirrored{true, &objectWillChange};
  platform::Published<bool> isMicIncluded{true, &objectWillChange};
  platform::Published<bool> isRecording{false, &objectWillChange};
  // Quarter-second ticks since the recording started (four per second).
  platform::Published<std::int64_t> recordingElapsedSeconds{0, &objectWillChange};
  platform::Published<double> micActivityLevel{0.25, &objectWillChange};
  platform::Published<std::string> statusMessage{"Creator Cam Ready", &objectWillChange};
  platform::Published<std::shared_ptr<const platform::canvas::Bitmap>> latestCameraFrame{nullptr,
                                                                                         &objectWillChange};
  platform::Published<bool> isUsingLiveHardwareCamera{false, &objectWillChange};
  // What the overlay must show about the last recording: its save failed and where it is kept;
  // none until then, and cleared by the next recording's start or by the player.
  platform::Published<std::optional<std::string>> recordingNotice{std::nullopt, &objectWillChange};
  platform::Published<platform::canvas::Size> offset{platform::canvas::Size{-16, -96}, &objectWillChange};
  platform::Published<double> scale{1.0, &objectWillChange};

  void toggleCamera();
  void toggleRecording(std::string_view gameTitle);
  void startRecording(std::string_view gameTitle);
  void stopRecording(std::string_view gameTitle);

  // "%02d:%02d" of the elapsed ticks: minutes = n / 240, seconds = (n / 4) mod 60.
  std::string formattedRecordingTime() const;
  bool hasTimer() const { return static_cast<bool>(timer_); }
  const std::shared_ptr<KezCreatorCameraFeedV1045>& cameraFeed() const { return cameraFeed_; }

  // The bubble's allowed scale, 0.55 to 2.2; not a number gives 0.55.
  static double clampScale(double value);
  // The bubble's allowed displacement in a container: each axis within max(0.44 W, 40) and
  // max(0.42 H, 40); not a number gives the negative limit.
  static platform::canvas::Size clampOffset(platform::canvas::Size offset, platform::canvas::Size container);
  // The level meter at wall time t: |sin(4.7 t) cos(2.3 t)| * 0.55 + 0.18, or 0 without the mic.
  static double micLevel(double wallSeconds, bool micIncluded);

  static constexpr double kTimerIntervalSec = 0.25;

 private:
  explicit KezCreatorStudioControllerV1045(Services services);
  void startMicPulseTimer();
  void stopTimer();
  void tick();

  Services services_;
  std::shared_ptr<KezCreatorCameraFeedV1045> cameraFeed_;
  platform::TaskHandle timer_;
  // Counts camera starts, so the completion of a start that was overtaken by a switch-off (and
  // maybe a new start) changes nothing.
  std::uint64_t cameraStartGeneration_ = 0;
  // A stop was asked of the recorder and has not answered yet.
  bool stopPending_ = false;
  platform::Cancellable settingsSinks_[2];
};
