#include "engine/shell/VistrelWindowLoop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/host/VistrelUniversalSessionHost.h"
#include "engine/hud/VistrelHUDOverlayPass.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/render/VistrelOpaqueReadback.h"
#include "engine/shareplay/VistrelSharePlayCoordinator.h"
#include "engine/shell/VistrelModeSharePlaySheet.h"
#include "engine/shell/VistrelRecordingCapture.h"
#include "engine/shell/VistrelScriptedInput.h"
#include "engine/shell/VistrelUniversalAppShellView.h"
#include "engine/shell/VistrelWindowMinimumSize.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/SdlInput.h"
#include "platform/ui/ViewHost.h"
#include "studio/creator/KezCreatorStudioOverlayModifierV1045.h"

namespace gpu = platform::gpu;

namespace {

double nowSec() { return platform::systemClock().monotonicSeconds(); }

// How long an exit waits for a recording to be saved; only a hang guard.
constexpr double kSaveHangGuardSec = 120;

// The window's drawable of this frame as the renderer's view: the renderer draws into it without
// presenting, so the HUD can be composited before the frame is shown.
class CompositingRenderView final : public VistrelRenderView {
 public:
  explicit CompositingRenderView(std::shared_ptr<gpu::WindowSurface> surface)
      : surface_(std::move(surface)) {}
  double drawableWidth() const override { return surface_->drawableWidth(); }
  double drawableHeight() const override { return surface_->drawableHeight(); }
  std::optional<VistrelViewDrawable> currentDrawable() override {
    if (!drawable) return std::nullopt;
    return VistrelViewDrawable{drawable->texture(), nullptr};
  }
  std::shared_ptr<gpu::Drawable> drawable;

 private:
  std::shared_ptr<gpu::WindowSurface> surface_;
};

// Writes the frame as an opaque PNG; the error says why it could not be written.
platform::Result<void> writeScreenshot(const gpu::Texture& texture, const std::filesystem::path& path) {
  const auto image = readOpaqueBitmap(texture);
  if (!image) return platform::Result<void>::failure({"screenshot", 1, "the frame could not be read back"});
  return platform::canvas::writePng(path, *image);
}

bool isFullscreenToggle(const SDL_KeyboardEvent& key) {
  const auto mod = key.keysym.mod;
  const bool f11 = key.keysym.scancode == SDL_SCANCODE_F11 && (mod & (KMOD_ALT | KMOD_CTRL | KMOD_GUI)) == 0;
  const bool altEnter =
      (key.keysym.scancode == SDL_SCANCODE_RETURN || key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
      (mod & KMOD_ALT) != 0;
  return key.repeat == 0 && (f11 || altEnter);
}

}  // namespace

// One run of the window: the state the frame steps share while the window is open.
class VistrelWindowLoop::Run {
 public:
  Run(VistrelWindowLoop& loop, VistrelUniversalAppShellView& shell,
      std::optional<vistrel_script::Player> script)
      : loop_(loop),
        shell_(shell),
        host_(*shell.host()),
        ui_([&shell] { return shell.body(); }, loop.windowSize()),
        overlay_(loop.device_),
        queue_(loop.device_->makeCommandQueue()),
        renderView_(loop.surface_),
        script_(std::move(script)),
        // Every change the HUD could show (the host's state, the sheet, the language, SharePlay's
        // status) is announced by the host; input and resizing mark the HUD themselves.
        hudChanges_(host_.objectWillChange.sink([this] { hudDirty_ = true; })),
        // The creator overlay changes on its own: camera frames, the recording clock, the toast.
        overlayChanges_(shell.creatorOverlay()->objectWillChange.sink([this] { hudDirty_ = true; })),
        recording_(loop.device_, shell.screenRecorder()) {
    ui_.setClipboardReader(platform::ui::sdl::clipboardText);
  }

  bool running() const { return running_; }
  int exitStatus() const { return exitStatus_; }

  // Window events to the view tree (keys, wheel, pointer); fullscreen, resizing and the app
  // lifecycle are handled here.
  void handleWindowEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) {
        running_ = false;
      } else if (e.type == SDL_WINDOWEVENT) {
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          platform::appLifecycle().post(platform::AppLifecycleEvent::didResignActive);
        }
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
          ui_.setSize(loop_.windowSize());
          hudDirty_ = true;
        }
      } else if (e.type == SDL_KEYDOWN && isFullscreenToggle(e.key)) {
        loop_.toggleFullscreen();
      } else if (const auto event = platform::ui::sdl::translate(e, ui_.size(), nowSec())) {
        ui_.handle(*event);
        hudDirty_ = true;
      }
    }
    ui_.tick(nowSec());
    shell_.creatorOverlay()->advanceAnimations(nowSec());
  }

  // The script's next steps, played as window events of the next frame.
  void playScript() {
    if (!script_) return;
    switch (script_->advance(nowSec(), host_, ui_.tree(), ui_.size())) {
      case vistrel_script::Player::Status::running:
        break;
      case vistrel_script::Player::Status::quit:
        running_ = false;
        break;
      case vistrel_script::Player::Status::failed:
        fail(kExitScriptFailed);
        break;
    }
    for (auto& shot : script_->takeScreenshotRequests()) screenshotRequests_.push_back(std::move(shot));
    if (const auto size = script_->takeResizeRequest())
      SDL_SetWindowSize(loop_.window_, static_cast<int>(size->width), static_cast<int>(size->height));
  }

  // The tabletop, then the HUD over it, presented; then the screenshots asked for.
  void drawFrame() {
    loop_.device_->processCompletedWork();
    recording_.deliverFinished();
    drawable_ = loop_.surface_->nextDrawable();
    renderView_.drawable = drawable_;
    shell_.stageView()->draw(renderView_);
    renderView_.drawable.reset();
    if (!drawable_) return;
    repaintHUDIfChanged(drawable_->texture()->width());
    if (auto commandBuffer = queue_ ? queue_->makeCommandBuffer() : nullptr) {
      overlay_.encode(*commandBuffer, *drawable_->texture(), !host_.renderer());
      recording_.capture(*commandBuffer, *drawable_->texture(), nowSec());
      commandBuffer->present(drawable_);
      commandBuffer->commit();
    }
    for (const auto& path : std::exchange(screenshotRequests_, {})) writeFrame(path, "GLOAMHOLD_SCRIPT");
  }

  // The host's step and everything else the frame posted, then SharePlay.
  void runPostedWork() {
    host_.services().queue->runDue();
    host_.pollSharePlay();
  }

  void sleepUntil(double deadlineSec) const {
    const double left = deadlineSec - nowSec();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }

  // The last composited frame to the exit screenshot, if one was asked for.
  void finish() {
    if (loop_.options_.screenshotAtExit && drawable_) {
      writeFrame(*loop_.options_.screenshotAtExit, "GLOAMHOLD_SCREENSHOT");
    }
    // Closing the window, a quit or SIGINT/SIGTERM (SDL turns both into a quit event) keeps what
    // was being recorded: it is saved as STOP would.
    drawable_.reset();
    loop_.device_->waitUntilIdle();
    loop_.device_->processCompletedWork();
    recording_.deliverFinished();
    if (!shell_.saveRecordingBeforeExit(kSaveHangGuardSec))
      std::fputs("Gloamhold: the recording did not finish saving before the program ended.\n", stderr);
    platform::appLifecycle().post(platform::AppLifecycleEvent::willTerminate);
    drawable_.reset();
    loop_.device_->waitUntilIdle();
  }

 private:
  void fail(int status) {
    if (exitStatus_ == 0) exitStatus_ = status;
    running_ = false;
  }

  void repaintHUDIfChanged(std::uint32_t drawableWidth) {
    if (!hudDirty_ && drawableWidth == paintedWidth_) return;
    // SDL enlarges a window that is smaller than its new minimum; the resize reaches the view tree
    // as a window event of the next frame.
    if (const auto minimum =
            minimumSize_.grow(*host_.hudState, VistrelModeSharePlaySheet(shell_.host()).body())) {
      SDL_SetWindowMinimumSize(loop_.window_, static_cast<int>(minimum->width),
                               static_cast<int>(minimum->height));
    }
    ui_.update();
    overlay_.upload(ui_.render(drawableWidth / ui_.size().width));
    paintedWidth_ = drawableWidth;
    hudDirty_ = false;
  }

  void writeFrame(const std::filesystem::path& path, const char* hook) {
    if (auto written = writeScreenshot(*drawable_->texture(), path); !written) {
      std::fprintf(stderr, "%s: the screenshot %s could not be written: %s\n", hook, path.c_str(),
                   written.error().message.c_str());
      if (exitStatus_ == 0) exitStatus_ = kExitOutputNotWritten;
    }
  }

  VistrelWindowLoop& loop_;
  VistrelUniversalAppShellView& shell_;
  VistrelUniversalSessionHost& host_;
  platform::ui::ViewHost ui_;
  VistrelHUDOverlayPass overlay_;
  std::shared_ptr<gpu::CommandQueue> queue_;
  CompositingRenderView renderView_;
  std::optional<vistrel_script::Player> script_;
  std::shared_ptr<gpu::Drawable> drawable_;
  VistrelWindowMinimumSize minimumSize_;
  bool hudDirty_ = true;
  std::uint32_t paintedWidth_ = 0;
  bool running_ = true;
  int exitStatus_ = 0;
  std::vector<std::filesystem::path> screenshotRequests_;
  platform::Cancellable hudChanges_;
  platform::Cancellable overlayChanges_;
  VistrelRecordingCapture recording_;
};

VistrelWindowOptions VistrelWindowOptions::fromEnvironment(const platform::Environment& environment) {
  VistrelWindowOptions options;
  const auto path = [&](const char* name) -> std::optional<std::filesystem::path> {
    const auto it = environment.find(name);
    if (it == environment.end() || it->second.empty()) return std::nullopt;
    return std::filesystem::path(it->second);
  };
  options.screenshotAtExit = path("GLOAMHOLD_SCREENSHOT");
  options.scriptPath = path("GLOAMHOLD_SCRIPT");
  return options;
}

std::unique_ptr<VistrelWindowLoop> VistrelWindowLoop::open(const VistrelWindowOptions& options) {
  // A click that brings the window to the front acts too: SDL drops it by default, so the first
  // press on a HUD button of a window in the background would be lost.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "Gloamhold needs a display to open its window: %s\n", SDL_GetError());
    return nullptr;
  }
  // Without a desktop SDL falls back to its invisible offscreen driver; a player would be left
  // with a game nobody can see, so that driver is taken only when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      (requested == nullptr || std::strcmp(requested, driver) != 0)) {
    std::fputs("Gloamhold needs a display to open its window: no X11 or Wayland desktop was found.\n",
               stderr);
    SDL_Quit();
    return nullptr;
  }
  gpu::prepareWindowAttributes();
  SDL_Window* window =
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                       options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    std::fprintf(stderr, "Gloamhold could not open its window: %s\n", SDL_GetError());
    SDL_Quit();
    return nullptr;
  }
  auto device = gpu::createWindowDevice(window);
  if (!device) {
    std::fputs("Gloamhold needs OpenGL 4.5 (core profile) and this display offers none.\n", stderr);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  device->surface->setVsync(options.vsync);
  return std::unique_ptr<VistrelWindowLoop>(new VistrelWindowLoop(options, window, std::move(*device)));
}

VistrelWindowLoop::VistrelWindowLoop(const VistrelWindowOptions& options, SDL_Window* window,
                                     gpu::WindowDevice device)
    : options_(options),
      window_(window),
      device_(std::move(device.device)),
      surface_(std::move(device.surface)) {}

VistrelWindowLoop::~VistrelWindowLoop() {
  if (device_) device_->waitUntilIdle();
  surface_.reset();
  device_.reset();
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

int VistrelWindowLoop::run(VistrelUniversalAppShellView& shell) {
  std::optional<vistrel_script::Player> script;
  if (options_.scriptPath) {
    auto steps = vistrel_script::load(*options_.scriptPath);
    if (!steps) {
      std::fprintf(stderr, "GLOAMHOLD_SCRIPT: %s\n", steps.error().message.c_str());
      return kExitScriptFailed;
    }
    script.emplace(std::move(steps.value()));
  }

  Run frame(*this, shell, std::move(script));
  const double minFrameSec = 1.0 / options_.maxFramesPerSecond;
  while (frame.running()) {
    const double frameStart = nowSec();
    frame.handleWindowEvents();
    frame.playScript();
    frame.drawFrame();
    frame.runPostedWork();
    frame.sleepUntil(frameStart + minFrameSec);
  }
  frame.finish();
  return frame.exitStatus();
}

platform::canvas::Size VistrelWindowLoop::windowSize() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return {static_cast<double>(std::max(w, 1)), static_cast<double>(std::max(h, 1))};
}

void VistrelWindowLoop::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}
