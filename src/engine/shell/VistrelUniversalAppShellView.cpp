#include "engine/shell/VistrelUniversalAppShellView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/host/VistrelUniversalSessionHost.h"
#include "engine/hud/VistrelHUDView.h"
#include "engine/shell/VistrelModeSharePlaySheet.h"
#include "platform/audio/AudioCapture.h"
#include "platform/foundation/Verify.h"
#include "platform/ui/Colors.h"
#include "studio/creator/KezCreatorStudioOverlayModifierV1045.h"
#include "studio/creator/StudioScreenRecorder.h"

using namespace platform::ui;

VistrelUniversalAppShellView::VistrelUniversalAppShellView(HostFactory hostFactory)
    : hostFactory_(std::move(hostFactory)) {}

// The factory runs when the host is first needed, not in the constructor. A missing factory or a
// null result fails the check, as the callers use the host without testing it.
const std::shared_ptr<VistrelUniversalSessionHost>& VistrelUniversalAppShellView::host() {
  if (!host_) {
    if (hostFactory_) host_ = hostFactory_();
    GLOAM_VERIFY(host_, "the host factory gave no host");
  }
  return host_;
}

const std::shared_ptr<VistrelInteractiveMTKView>& VistrelUniversalAppShellView::stageView() {
  const VistrelMetalStageRepresentable stage(host());
  if (!stageView_) {
    stageView_ = stage.makeNSView();
  } else {
    // Later calls refresh the existing view instead of making another, so whatever the view itself
    // holds survives a rebuild of the tree.
    stage.updateNSView(*stageView_);
  }
  return stageView_;
}

const std::shared_ptr<StudioScreenRecorder>& VistrelUniversalAppShellView::screenRecorder() {
  if (!recorder_) {
    const auto& services = host()->services();
    StudioScreenRecorder::Options options;
    options.appAudio = services.audioOutput;
    // Passed as a function, so that the recorder decides when a capture device is made.
    options.makeMicrophone = [] { return platform::audio::makeSdlAudioCaptureDevice(); };
    options.clock = services.clock;
    recorder_ = std::make_shared<StudioScreenRecorder>(std::move(options));
  }
  return recorder_;
}

const std::shared_ptr<KezCreatorStudioOverlayState>& VistrelUniversalAppShellView::creatorOverlay() {
  if (!creatorOverlay_) {
    const auto& services = host()->services();
    KezCreatorStudioOverlayState::Services overlay;
    overlay.controller.queue = services.queue;
    overlay.controller.clock = services.clock;
    overlay.controller.recorder = screenRecorder();
    creatorOverlay_ = KezCreatorStudioOverlayState::create(std::move(overlay));
  }
  return creatorOverlay_;
}

VistrelHUDCallbacks VistrelUniversalAppShellView::makeCallbacks() {
  // The closures hold the host weakly: a record kept by a stale view tree never keeps it alive.
  std::weak_ptr<VistrelUniversalSessionHost> weak = host();
  // Wraps an action so that it runs on the locked host, which also keeps the host alive for the
  // length of the call. The generic arguments let one helper serve callbacks with an id and those
  // without.
  const auto with = [weak](auto action) {
    return [weak, action](auto... args) {
      if (auto h = weak.lock()) action(*h, args...);
    };
  };
  VistrelHUDCallbacks callbacks;
  callbacks.onSelectMode = with([](VistrelUniversalSessionHost& h, std::int64_t id) { h.selectMode(id); });
  callbacks.onExecuteAction =
      with([](VistrelUniversalSessionHost& h, std::int64_t id) { h.userExecuteAction(id); });
  callbacks.onToggleFlip = with([](VistrelUniversalSessionHost& h) { h.toggleTabletopFlip(); });
  callbacks.onCycleLens = with([](VistrelUniversalSessionHost& h) { h.cycleLens(); });
  callbacks.onCycleCamera = with([](VistrelUniversalSessionHost& h) { h.cycleCameraPreset(); });
  callbacks.onToggleSimulcam = with([](VistrelUniversalSessionHost& h) { h.toggleSimulcam(); });
  callbacks.onCycleRealm = with([](VistrelUniversalSessionHost& h) { h.cycleRealm(); });
  callbacks.onOpenModeSheet = with([](VistrelUniversalSessionHost& h) { h.showModeSheet = true; });
  callbacks.onToggleMute = with([](VistrelUniversalSessionHost& h) { h.toggleMute(); });
  // The realm changes before the active mode is selected again, so the selection takes place in
  // the new realm.
  callbacks.onNextRealmRematch = with([](VistrelUniversalSessionHost& h) {
    h.cycleRealm();
    h.selectMode(h.world()->activeModeIndex());
  });
  return callbacks;
}

void VistrelUniversalAppShellView::dragChanged(const DragValue& value) {
  // The first event of a drag has no earlier point to compare with and merely records its own, so
  // the camera does not jump. Each later event adds the movement since the one before. Pitch is
  // held between kMinPitch and kMaxPitch; yaw is not limited here.
  if (lastDrag_) {
    auto& world = *host()->world();
    // The difference in points goes to single precision before the multiplication.
    world.setOrbitYaw(world.orbitYaw() + static_cast<float>(value.location.x - lastDrag_->x) * kYawPerPoint);
    const float pitch = std::min(
        world.orbitPitch() + static_cast<float>(value.location.y - lastDrag_->y) * kPitchPerPoint, kMaxPitch);
    world.setOrbitPitch(std::max(pitch, kMinPitch));
  }
  lastDrag_ = value.location;
}

void VistrelUniversalAppShellView::dragEnded(const DragValue& value) {
  // Forgotten here, or the next drag would begin with a leap from where this one ended.
  lastDrag_.reset();
  // Only the vertical component counts, in either direction.
  const double flick = std::abs(value.predictedEndTranslation.height - value.translation.height);
  // The flick is the distance the drag was still expected to travel: 40 points moved and 200
  // predicted give 160. A drag that comes to rest before release has little left and just turns
  // the camera.
  if (flick > kFlickThreshold && host()->world()->canExecutePrimaryAction()) host()->userExecuteAction(0);
}

std::string VistrelUniversalAppShellView::overlayGameTitle() {
  const auto titles = host()->world()->gameDisplayTitle();
  const auto english = titles.find(VistrelLanguage::english);
  return english != titles.end() ? english->second : kFallbackOverlayTitle;
}

bool VistrelUniversalAppShellView::saveRecordingBeforeExit(double hangGuardSec) {
  if (!creatorOverlay_) return true;
  const auto& studio = creatorOverlay_->studio();
  if (!*studio->isRecording) return true;
  studio->stopRecording(overlayGameTitle());
  platform::MainQueue& queue = *host()->services().queue;
  // Real time, whatever clock the host runs on: this is only a hang guard.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(hangGuardSec);
  while (*studio->isRecording && std::chrono::steady_clock::now() < deadline) {
    queue.runDue();
    if (*studio->isRecording) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !*studio->isRecording;
}

View VistrelUniversalAppShellView::body() {
  const std::shared_ptr<VistrelUniversalSessionHost>& h = host();
  DragGesture drag;
  drag.minimumDistance = kDragMinimumDistance;
  drag.onChanged = [this](const DragValue& v) { dragChanged(v); };
  drag.onEnded = [this](const DragValue& v) { dragEnded(v); };
  const View stage = VistrelMetalStageRepresentable(h).body(stageView()).gesture(std::move(drag));
  const View hud = VistrelHUDView(*h->hudState, makeCallbacks()).body();
  View stack = ZStack(Alignment::center(), {stage, hud});
  // Missing meshes leave gaps on the table that the player would otherwise take for game rules.
  // The notice sits over the board, above the dock, where no HUD panel is.
  if (const auto notice = h->vaultNotice()) {
    const View banner =
        Text(*notice)
            .font(13, FontWeight::semibold)
            .foreground(colors::white())
            .lineLimit(5)
            .padding(12, 8)
            .frame(std::nullopt, kVaultNoticeMaxWidth, std::nullopt, std::nullopt, Alignment::center())
            .background(colors::black().opacity(0.72), RoundedRectangleShape(10))
            .padding(EdgeInsets{0, 24, kVaultNoticeBottomInset, 24})
            .allowsHitTesting(false)
            .tag("vault-notice");
    stack = stack.overlay(banner, Alignment::bottom());
  }

  const View overlaid = kezCreatorStudioOverlay(stack, creatorOverlay(), overlayGameTitle(),
                                                h->hudState->bannerHeadline, h->hudState->leftHeadline);

  std::weak_ptr<VistrelUniversalSessionHost> weak = h;
  return overlaid.sheet(
      *h->showModeSheet,
      [weak] {
        auto host = weak.lock();
        return host ? VistrelModeSharePlaySheet(host).body() : View();
      },
      [weak] {
        if (auto host = weak.lock()) host->showModeSheet = false;
      });
}
