#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/WorkerQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"
#include "studio/creator/KezCreatorStudioControllerV1045.h"
#include "studio/creator/KezViralAutoClipper9x16V1030.h"

// What the creator overlay keeps between evaluations of its body, as SwiftUI keeps a modifier's
// state object and view state: the studio controller, the drag and pinch in progress and the clip
// toast. The shell holds one for the window's life. Main thread only, except the clip exports,
// which run on the overlay's worker queue and hand their results back through the main queue.
class KezCreatorStudioOverlayState : public std::enable_shared_from_this<KezCreatorStudioOverlayState> {
 public:
  using ClipExport = std::function<std::optional<KezViralClipReceiptV1030>(
      const std::string& gameTitle, const std::string& highlightHeadline, const std::string& statBadge)>;

  struct Services {
    KezCreatorStudioControllerV1045::Services controller;
    // The clip button's export; empty: the clipper's 3 s, 30 fps export to the clips folder.
    ClipExport exportClip;
  };

  static std::shared_ptr<KezCreatorStudioOverlayState> create(Services services);
  ~KezCreatorStudioOverlayState();  // waits for clip exports still running

  const std::shared_ptr<KezCreatorStudioControllerV1045>& studio() const { return studio_; }

  // Told before anything the overlay draws changes: the controller's state, the gestures, the toast.
  platform::ChangeSignal objectWillChange;
  platform::Published<platform::canvas::Size> dragDelta{{0, 0}, &objectWillChange};
  platform::Published<double> pinchScale{1.0, &objectWillChange};
  platform::Published<std::optional<std::string>> clipToast{std::nullopt, &objectWillChange};

  // The clip button: exports on the overlay's worker queue, then shows the toast for 3 s. While an export
  // runs, a tap is refused with kExportBusyToast.
  void startClipExport(std::string gameTitle, std::string highlightHeadline, std::string statBadge);

  // The expander: toggles the toolbar, the pill's control group coming or going with a spring.
  void toggleToolbar();
  // Whether the pill's control group shows (expanded, facecam on or recording), and how far its
  // spring has carried it; changes the expander did not make take effect at once.
  const platform::ui::AnimatedPresence& pillGroup() const { return pillGroup_; }
  // Runs the overlay's animations to `nowSec` (monotonic); true while one is still under way.
  // The window calls it every frame.
  bool advanceAnimations(double nowSec);

  static constexpr double kExpanderSpringResponse = 0.28;
  static constexpr double kExpanderSpringDamping = 0.8;
  static constexpr double kToastSeconds = 3.0;
  static constexpr const char* kExportBusyToast = "A clip is still exporting";

 private:
  explicit KezCreatorStudioOverlayState(Services services);

  Services services_;
  platform::MainQueue* mainQueue_ = nullptr;
  std::shared_ptr<KezCreatorStudioControllerV1045> studio_;
  platform::Cancellable controllerSink_;
  bool groupShouldShow() const;

  platform::ui::AnimatedPresence pillGroup_{
      platform::ui::Transition{1.0},
      platform::ui::Spring(0, kExpanderSpringResponse, kExpanderSpringDamping)};
  std::optional<double> lastAnimationSec_;
  std::atomic<bool> exporting_ = false;  // main thread: set at the start, cleared with the outcome
  // Last: closed first, waiting for a running export, before the members it uses go.
  platform::WorkerQueue exports_{platform::WorkerQueue::CloseMode::drain};
};

// The creator overlay around the window's content: the draggable, resizable facecam bubble and the
// creator control pill at the left edge, with the clip toast under it.
struct KezCreatorStudioOverlayModifierV1045 {
  // Base sizes of the bubble, its scale limits and the step of its minus and plus buttons.
  static constexpr double kCircleSide = 148;
  static constexpr double kCutoutWidth = 176;
  static constexpr double kCutoutHeight = 132;
  static constexpr double kScaleStep = 0.18;
  // The widest the recording notice grows before its text wraps.
  static constexpr double kNoticeMaxWidth = 520;

  std::shared_ptr<KezCreatorStudioOverlayState> state;
  std::string gameTitle;
  std::string highlightHeadline;
  std::string statBadge;

  platform::ui::View body(platform::ui::View content) const;

  // The parts, for tests.
  platform::ui::View facecamVisual(double width, double height) const;
  platform::ui::View creatorControlPill() const;
  platform::ui::Shape facecamClipShape() const;
  // The bubble's scale and displacement with the gestures in progress, clamped to the container.
  double effectiveScale() const;
  platform::canvas::Size effectiveOffset(platform::canvas::Size container) const;
};

// content.kezCreatorStudioOverlay(gameTitle:highlightHeadline:statBadge:), with the state kept by
// the caller.
platform::ui::View kezCreatorStudioOverlay(platform::ui::View content,
                                           std::shared_ptr<KezCreatorStudioOverlayState> state,
                                           std::string gameTitle, std::string highlightHeadline,
                                           std::string statBadge);
