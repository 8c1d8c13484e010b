#pragma once

// The root view of the window: builds the session host from its factory once and keeps it, stacks
// the stage under the HUD overlay, turns drags on the stage into orbit-camera moves and vertical
// flicks into the primary action, binds every HUD callback to a host action, wraps everything in
// the creator overlay and presents the mode and SharePlay sheet. Works for any world that
// implements the world contract. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "engine/hud/VistrelHUDCallbacks.h"
#include "engine/shell/VistrelMetalStage.h"
#include "platform/ui/View.h"

class VistrelUniversalSessionHost;
class KezCreatorStudioOverlayState;
class StudioScreenRecorder;

class VistrelUniversalAppShellView {
 public:
  using HostFactory = std::function<std::shared_ptr<VistrelUniversalSessionHost>()>;

  // Drag on the stage: minimum distance, yaw and pitch per point, the pitch limits, and how far
  // (points) the predicted end of a drag must lie above or below its release for a flick.
  static constexpr double kDragMinimumDistance = 4;
  static constexpr float kYawPerPoint = -0.0055f;
  static constexpr float kPitchPerPoint = 0.0045f;
  static constexpr float kMinPitch = 0.24f;
  static constexpr float kMaxPitch = 1.18f;
  static constexpr double kFlickThreshold = 85;
  // The vault's notice: at most this wide, and this far above the window's bottom edge (clear of
  // the dock).
  static constexpr double kVaultNoticeMaxWidth = 720;
  static constexpr double kVaultNoticeBottomInset = 120;
  // Shown by the creator overlay when the world has no English title.
  static constexpr const char* kFallbackOverlayTitle = "Vornhollow";

  // The factory is not run here but when the host is first needed.
  explicit VistrelUniversalAppShellView(HostFactory hostFactory);

  // The host, built by the factory on first use and kept for the life of the view.
  const std::shared_ptr<VistrelUniversalSessionHost>& host();
  // The stage's interactive view, made once.
  const std::shared_ptr<VistrelInteractiveMTKView>& stageView();

  // What the creator overlay keeps for the window's life (its studio controller, gestures and
  // toast), made with the host on first use; and the screen recorder its record button drives,
  // which the window loop feeds with composited frames.
  const std::shared_ptr<KezCreatorStudioOverlayState>& creatorOverlay();
  const std::shared_ptr<StudioScreenRecorder>& screenRecorder();

  // The title the creator overlay records and exports under: the world's English one.
  std::string overlayGameTitle();
  // A recording still running is stopped and saved as its STOP button would; returns once the
  // save has answered (false when it did not within `hangGuardSec`). Main thread.
  bool saveRecordingBeforeExit(double hangGuardSec);

  // The view tree for the host's current state.
  platform::ui::View body();
  // A fresh callbacks record with all ten fields bound to host actions.
  VistrelHUDCallbacks makeCallbacks();

  // The stage's drag gesture.
  void dragChanged(const platform::ui::DragValue& value);
  void dragEnded(const platform::ui::DragValue& value);
  const std::optional<platform::ui::Point>& lastDrag() const { return lastDrag_; }

 private:
  HostFactory hostFactory_;
  std::shared_ptr<VistrelUniversalSessionHost> host_;
  std::shared_ptr<VistrelInteractiveMTKView> stageView_;
  std::optional<platform::ui::Point> lastDrag_;
  std::shared_ptr<StudioScreenRecorder> recorder_;
  std::shared_ptr<KezCreatorStudioOverlayState> creatorOverlay_;
};
