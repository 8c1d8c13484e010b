#include "engine/shell/VistrelWindowLoop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/host/VistrelUniversalSessionHost.h"
#include "engine/render/VistrelMetal4Renderer.h"
#include "engine/shareplay/VistrelSharePlayCoordinator.h"
#include "engine/shell/VistrelScriptedInput.h"
#include "engine/shell/VistrelUniversalAppShellView.h"
#include "platform/canvas/Png.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/SdlInput.h"
#include "platform/ui/ViewHost.h"

namespace gpu = platform::gpu;

namespace {

// Where nothing is drawn behind the HUD (no renderer): the renderer's own clear colour.
constexpr gpu::ClearColor kEmptyStageColor{0.05, 0.08, 0.10, 1.0};
// A script's tap waits this long for its tagged view to appear.
constexpr double kTapWaitSec = 5.0;
// The most fixed world steps one frame may take to catch up with the wall clock.
constexpr int kMaxFixedStepsPerFrame = 10;

double nowSec() { return platform::systemClock().monotonicSeconds(); }

// Draws the HUD image over the frame: one full-window triangle sampling the HUD texture, blended
// as premultiplied alpha (what Cairo paints).
constexpr const char* kCompositeSource = R"(
#ifdef GLOAM_VERTEX
layout(location = 0) GLOAM_VARYING vec2 vUV;
void vs_hud() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 p = corners[GLOAM_VERTEX_INDEX % 3];
  gl_Position = vec4(p, 0.0, 1.0);
  vUV = vec2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y);
}
#endif
#ifdef GLOAM_FRAGMENT
layout(location = 0) GLOAM_VARYING vec2 vUV;
layout(binding = GLOAM_TEXTURE(0)) uniform sampler2D hudImage;
layout(location = 0) out vec4 fragColor;
void fs_hud() { fragColor = texture(hudImage, vUV); }
#endif
)";

class HudCompositor {
 public:
  explicit HudCompositor(const std::shared_ptr<gpu::Device>& device) : device_(device) {
    std::string log;
    auto library = device->makeLibrary(kCompositeSource, &log);
    if (!library) {
      std::fprintf(stderr, "Gloamhold: the HUD compositor does not compile: %s\n", log.c_str());
      return;
    }
    gpu::RenderPipelineDescriptor d;
    d.vertexFunction = library->makeFunction("vs_hud");
    d.fragmentFunction = library->makeFunction("fs_hud");
    auto& color = d.colorAttachments[0];
    color.pixelFormat = gpu::PixelFormat::bgra8Unorm;
    color.blendingEnabled = true;
    color.sourceRGBBlendFactor = gpu::BlendFactor::one;
    color.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
    color.sourceAlphaBlendFactor = gpu::BlendFactor::one;
    color.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
    pipeline_ = device->makeRenderPipelineState(d, &log);
    sampler_ = device->makeSamplerState({});
    queue_ = device->makeCommandQueue();
  }

  // Replaces the HUD image.
  void upload(const platform::canvas::Bitmap& image) {
    if (image.empty()) return;
    const auto w = static_cast<std::uint32_t>(image.width()), h = static_cast<std::uint32_t>(image.height());
    if (!texture_ || texture_->width() != w || texture_->height() != h) {
      gpu::TextureDescriptor t;
      t.format = gpu::PixelFormat::bgra8Unorm;
      t.width = w;
      t.height = h;
      t.usage = gpu::TextureUsage::shaderRead;
      texture_ = device_->makeTexture(t);
    }
    if (texture_)
      texture_->replaceRegion({0, 0, w, h}, 0, 0, image.bytes(), static_cast<std::uint64_t>(image.stride()));
  }

  // Draws the HUD over `drawable` (clearing it first when nothing was drawn there) and presents.
  void composite(const std::shared_ptr<gpu::Drawable>& drawable, bool clearFirst) {
    auto commandBuffer = queue_ ? queue_->makeCommandBuffer() : nullptr;
    if (!commandBuffer) return;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture().get();
    pass.colorAttachments[0].loadAction = clearFirst ? gpu::LoadAction::clear : gpu::LoadAction::load;
    pass.colorAttachments[0].clearColor = kEmptyStageColor;
    if (auto encoder = commandBuffer->makeRenderCommandEncoder(pass)) {
      if (pipeline_ && texture_) {
        encoder->setRenderPipelineState(*pipeline_);
        encoder->setFragmentTexture(texture_.get(), 0);
        encoder->setFragmentSamplerState(sampler_.get(), 0);
        encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
      }
      encoder->endEncoding();
    }
    commandBuffer->present(drawable);
    commandBuffer->commit();
  }

 private:
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::RenderPipelineState> pipeline_;
  std::shared_ptr<gpu::SamplerState> sampler_;
  std::shared_ptr<gpu::CommandQueue> queue_;
  std::shared_ptr<gpu::Texture> texture_;
};

// The window's drawable as the renderer's view: the renderer draws into it without presenting, so
// the HUD can be composited before the frame is shown.
class CompositingRenderView final : public VistrelRenderView {
 public:
  explicit CompositingRenderView(std::shared_ptr<gpu::WindowSurface> surface)
      : surface_(std::move(surface)) {}
  double drawableWidth() const override { return surface_->drawableWidth(); }
  double drawableHeight() const override { return surface_->drawableHeight(); }
  std::optional<VistrelViewDrawable> currentDrawable() override {
    if (!drawable_) return std::nullopt;
    return VistrelViewDrawable{drawable_->texture(), nullptr};
  }
  std::shared_ptr<gpu::Drawable> drawable_;

 private:
  std::shared_ptr<gpu::WindowSurface> surface_;
};

// What the painted HUD image was made from; a new image is painted only when this changes or
// input arrived.
struct PaintedInputs {
  VistrelHUDViewState hud;
  VistrelLanguage language = VistrelLanguage::english;
  bool sheet = false;
  bool sharePlayActive = false;
  std::optional<std::string> statusBanner;
  friend bool operator==(const PaintedInputs&, const PaintedInputs&) = default;
};

PaintedInputs paintedInputs(const VistrelUniversalSessionHost& host) {
  return {*host.hudState, *host.language, *host.showModeSheet, host.sharePlay().isSharePlayActive(),
          host.sharePlay().statusBanner()};
}

bool writeScreenshot(const gpu::Texture& texture, const std::filesystem::path& path) {
  platform::canvas::Bitmap image(static_cast<int>(texture.width()), static_cast<int>(texture.height()));
  if (image.empty() || !texture.getBytes(image.bytes(), static_cast<std::uint64_t>(image.stride()),
                                         {0, 0, texture.width(), texture.height()}, 0, 0)) {
    return false;
  }
  // The frame is opaque whatever its alpha channel holds.
  for (std::size_t i = 3; i < image.bytes().size(); i += 4) image.bytes()[i] = 255;
  return platform::canvas::writePng(path, image).ok();
}

SDL_Event keyEvent(Uint32 type, int scancode, const platform::ui::Modifiers& m) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
  e.key.keysym.mod = static_cast<Uint16>((m.option ? KMOD_LALT : 0) | (m.control ? KMOD_LCTRL : 0) |
                                         (m.shift ? KMOD_LSHIFT : 0) | (m.command ? KMOD_LGUI : 0));
  return e;
}

SDL_Event pointerEvent(Uint32 type, double x, double y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = static_cast<Sint32>(std::lround(x));
    e.motion.y = static_cast<Sint32>(std::lround(y));
    e.motion.state = SDL_BUTTON_LMASK;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(std::lround(x));
    e.button.y = static_cast<Sint32>(std::lround(y));
  }
  return e;
}

void pushClick(double x, double y) {
  SDL_Event move = pointerEvent(SDL_MOUSEMOTION, x, y), down = pointerEvent(SDL_MOUSEBUTTONDOWN, x, y),
            up = pointerEvent(SDL_MOUSEBUTTONUP, x, y);
  SDL_PushEvent(&move);
  SDL_PushEvent(&down);
  SDL_PushEvent(&up);
}

// Plays a script one step at a time, turning its steps into window events.
class ScriptPlayer {
 public:
  enum class Status { running, quit, failed };

  explicit ScriptPlayer(std::vector<vistrel_script::Step> steps) : steps_(std::move(steps)) {}

  std::optional<std::filesystem::path> takeScreenshotRequest() {
    return std::exchange(screenshot_, std::nullopt);
  }

  Status advance(double now, VistrelUniversalSessionHost& host, const platform::ui::LayoutTree& tree,
                 platform::canvas::Size window) {
    while (index_ < steps_.size()) {
      const vistrel_script::Step& step = steps_[index_];
      if (!stepStarted_) {
        stepStarted_ = true;
        stepStart_ = now;
        framesLeft_ = 0;
        dragPressed_ = false;
      }
      const auto result =
          std::visit([&](const auto& c) { return run(c, now, host, tree, window); }, step.command);
      if (result == Outcome::fail) {
        std::fprintf(stderr, "GLOAMHOLD_SCRIPT: line %d timed out\n", step.line);
        return Status::failed;
      }
      if (result == Outcome::quit) return Status::quit;
      if (result == Outcome::later) return Status::running;
      ++index_;
      stepStarted_ = false;
    }
    return Status::running;
  }

  // The fixed world step a script asked for, if any.
  std::optional<float> fixedStep() const { return fixedStep_; }

 private:
  enum class Outcome { done, later, quit, fail };
  using Tree = platform::ui::LayoutTree;
  using Size = platform::canvas::Size;

  Outcome run(const vistrel_script::Wait& c, double now, VistrelUniversalSessionHost&, const Tree&, Size) {
    return now - stepStart_ >= c.seconds ? Outcome::done : Outcome::later;
  }
  Outcome run(const vistrel_script::Frames& c, double, VistrelUniversalSessionHost&, const Tree&, Size) {
    return framesLeft_++ >= c.count ? Outcome::done : Outcome::later;
  }
  Outcome run(const vistrel_script::Key& c, double, VistrelUniversalSessionHost&, const Tree&, Size) {
    const int scancode = *vistrel_script::scancodeForName(c.name);
    SDL_Event down = keyEvent(SDL_KEYDOWN, scancode, c.modifiers),
              up = keyEvent(SDL_KEYUP, scancode, c.modifiers);
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    return Outcome::done;
  }
  Outcome run(const vistrel_script::Tap& c, double now, VistrelUniversalSessionHost&, const Tree& tree,
              Size) {
    if (const auto frame = tree.screenFrame(c.tag)) {
      pushClick(frame->x + frame->width / 2, frame->y + frame->height / 2);
      return Outcome::done;
    }
    return now - stepStart_ >= kTapWaitSec ? Outcome::fail : Outcome::later;
  }
  Outcome run(const vistrel_script::Click& c, double, VistrelUniversalSessionHost&, const Tree&, Size) {
    pushClick(c.x, c.y);
    return Outcome::done;
  }
  Outcome run(const vistrel_script::Drag& c, double now, VistrelUniversalSessionHost&, const Tree&, Size) {
    if (!dragPressed_) {
      dragPressed_ = true;
      SDL_Event move = pointerEvent(SDL_MOUSEMOTION, c.x1, c.y1),
                down = pointerEvent(SDL_MOUSEBUTTONDOWN, c.x1, c.y1);
      SDL_PushEvent(&move);
      SDL_PushEvent(&down);
      return Outcome::later;
    }
    const double f = c.seconds <= 0 ? 1.0 : std::min((now - stepStart_) / c.seconds, 1.0);
    SDL_Event move = pointerEvent(SDL_MOUSEMOTION, c.x1 + (c.x2 - c.x1) * f, c.y1 + (c.y2 - c.y1) * f);
    SDL_PushEvent(&move);
    if (f < 1.0) return Outcome::later;
    SDL_Event up = pointerEvent(SDL_MOUSEBUTTONUP, c.x2, c.y2);
    SDL_PushEvent(&up);
    return Outcome::done;
  }
  Outcome run(const vistrel_script::Scroll& c, double, VistrelUniversalSessionHost&, const Tree&,
              Size window) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = static_cast<Sint32>(std::lround(c.lines));
    e.wheel.preciseY = static_cast<float>(c.lines);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = static_cast<Sint32>(window.width / 2);
    e.wheel.mouseY = static_cast<Sint32>(window.height / 2);
    SDL_PushEvent(&e);
    return Outcome::done;
  }
  Outcome run(const vistrel_script::FixedDt& c, double, VistrelUniversalSessionHost&, const Tree&, Size) {
    fixedStep_ = c.seconds;
    return Outcome::done;
  }
  Outcome run(const vistrel_script::Await& c, double now, VistrelUniversalSessionHost& host, const Tree&,
              Size) {
    const auto& world = *host.world();
    bool met = false;
    switch (c.condition) {
      case vistrel_script::Condition::seatTurn:
        met = seatReady(world, c.seat);
        break;
      case vistrel_script::Condition::sharePlayActive:
        met = host.sharePlay().isSharePlayActive();
        break;
      case vistrel_script::Condition::sharePlayEnded:
        met = !host.sharePlay().isSharePlayActive();
        break;
      case vistrel_script::Condition::winner:
        met = world.winnerHeadlineName().has_value();
        break;
    }
    if (met) return Outcome::done;
    return now - stepStart_ >= c.timeoutSec ? Outcome::fail : Outcome::later;
  }
  Outcome run(const vistrel_script::PlaySeat& c, double now, VistrelUniversalSessionHost& host, const Tree&,
              Size) {
    if (!host.sharePlay().isSharePlayActive()) return Outcome::done;
    if (!seatReady(*host.world(), c.seat)) {
      readySince_.reset();
      return Outcome::later;
    }
    if (!readySince_) readySince_ = now;
    if (now - *readySince_ >= c.readySec) {
      readySince_.reset();
      SDL_Event down = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_SPACE, {}),
                up = keyEvent(SDL_KEYUP, SDL_SCANCODE_SPACE, {});
      SDL_PushEvent(&down);
      SDL_PushEvent(&up);
    }
    return Outcome::later;
  }
  // A human seat whose turn it is, with the primary action possible and no winner yet.
  static bool seatReady(const VistrelPlayableGameWorld& world, std::int64_t seat) {
    const auto badges = world.playerBadges();
    return !world.winnerHeadlineName() && world.activePlayerIndex() == seat && seat >= 0 &&
           seat < static_cast<std::int64_t>(badges.size()) &&
           badges[static_cast<std::size_t>(seat)].isHuman && world.canExecutePrimaryAction();
  }
  Outcome run(const vistrel_script::Screenshot& c, double, VistrelUniversalSessionHost&, const Tree&, Size) {
    screenshot_ = c.path;
    return Outcome::done;
  }
  Outcome run(const vistrel_script::Quit&, double, VistrelUniversalSessionHost&, const Tree&, Size) {
    return Outcome::quit;
  }

  std::vector<vistrel_script::Step> steps_;
  std::size_t index_ = 0;
  bool stepStarted_ = false;
  double stepStart_ = 0;
  std::int64_t framesLeft_ = 0;
  bool dragPressed_ = false;
  std::optional<float> fixedStep_;
  std::optional<double> readySince_;
  std::optional<std::filesystem::path> screenshot_;
};

}  // namespace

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
  std::optional<ScriptPlayer> script;
  if (options_.scriptPath) {
    auto steps = vistrel_script::load(*options_.scriptPath);
    if (!steps) {
      std::fprintf(stderr, "GLOAMHOLD_SCRIPT: %s\n", steps.error().message.c_str());
      return 3;
    }
    script.emplace(std::move(steps.value()));
  }

  VistrelUniversalSessionHost& host = *shell.host();
  const auto windowSize = [this] {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return platform::canvas::Size{static_cast<double>(std::max(w, 1)), static_cast<double>(std::max(h, 1))};
  };
  platform::ui::ViewHost ui([&shell] { return shell.body(); }, windowSize());
  HudCompositor compositor(device_);
  CompositingRenderView renderView(surface_);
  std::optional<PaintedInputs> painted;
  bool inputArrived = true;
  bool fullscreen = false;
  int exitStatus = 0;
  bool running = true;
  bool fixedStepInstalled = false;
  std::int64_t fixedStepsTaken = 0;
  double fixedStepStart = 0;
  std::optional<std::filesystem::path> screenshotRequest;
  const double minFrameSec = 1.0 / options_.maxFramesPerSecond;

  while (running) {
    const double frameStart = nowSec();

    // 1. Window events to the view tree (keys, wheel, pointer), fullscreen and lifecycle here.
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) {
        running = false;
        continue;
      }
      if (e.type == SDL_WINDOWEVENT) {
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          platform::appLifecycle().post(platform::AppLifecycleEvent::didResignActive);
        }
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
          ui.setSize(windowSize());
          inputArrived = true;
        }
        continue;
      }
      if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
        const auto mod = e.key.keysym.mod;
        const bool f11 =
            e.key.keysym.scancode == SDL_SCANCODE_F11 && (mod & (KMOD_ALT | KMOD_CTRL | KMOD_GUI)) == 0;
        const bool altEnter = (e.key.keysym.scancode == SDL_SCANCODE_RETURN ||
                               e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
                              (mod & KMOD_ALT) != 0;
        if (f11 || altEnter) {
          fullscreen = !fullscreen;
          SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
          continue;
        }
      }
      if (const auto event = platform::ui::sdl::translate(e, ui.size(), nowSec())) {
        ui.handle(*event);
        inputArrived = true;
      }
    }
    ui.tick(nowSec());

    // 2. The script's next steps, played as window events of the next frame.
    if (script) {
      switch (script->advance(nowSec(), host, ui.tree(), ui.size())) {
        case ScriptPlayer::Status::running:
          break;
        case ScriptPlayer::Status::quit:
          running = false;
          break;
        case ScriptPlayer::Status::failed:
          exitStatus = 3;
          running = false;
          break;
      }
      if (auto shot = script->takeScreenshotRequest()) screenshotRequest = std::move(shot);
      if (script->fixedStep() && !fixedStepInstalled && host.renderer()) {
        // Fixed world steps, as many per frame as keep the world in time with the wall clock, so
        // that two machines step their worlds (and their dice) through the same frame times.
        fixedStepInstalled = true;
        fixedStepStart = nowSec();
        const float step = *script->fixedStep();
        host.renderer()->onFrameStep = [closure = host.makeFrameClosure(), step, &fixedStepsTaken,
                                        &fixedStepStart](float) {
          const auto due = static_cast<std::int64_t>((nowSec() - fixedStepStart) / step);
          for (int i = 0; i < kMaxFixedStepsPerFrame && fixedStepsTaken < due; ++i, ++fixedStepsTaken)
            closure(step);
        };
      }
    }

    // 3. The tabletop, then the HUD over it.
    device_->processCompletedWork();
    auto drawable = surface_->nextDrawable();
    renderView.drawable_ = drawable;
    shell.stageView()->draw(renderView);
    if (drawable) {
      const PaintedInputs inputs = paintedInputs(host);
      if (inputArrived || !painted || !(*painted == inputs)) {
        const double scale = drawable->texture()->width() / ui.size().width;
        ui.update();
        compositor.upload(ui.render(scale));
        painted = inputs;
        inputArrived = false;
      }
      compositor.composite(drawable, !host.renderer());
      if (screenshotRequest) {
        writeScreenshot(*drawable->texture(), *screenshotRequest);
        screenshotRequest.reset();
      }
    }
    renderView.drawable_.reset();

    // 4. The host's step and everything else the frame posted, then SharePlay.
    platform::mainQueue().runDue();
    host.pollSharePlay();

    const double spent = nowSec() - frameStart;
    if (spent < minFrameSec) {
      std::this_thread::sleep_for(std::chrono::duration<double>(minFrameSec - spent));
    }
    if (!running && drawable && options_.screenshotAtExit)
      writeScreenshot(*drawable->texture(), *options_.screenshotAtExit);
  }

  platform::appLifecycle().post(platform::AppLifecycleEvent::willTerminate);
  if (host.renderer()) host.renderer()->onFrameStep = nullptr;
  device_->waitUntilIdle();
  return exitStatus;
}
