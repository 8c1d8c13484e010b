// Devices bound to an SDL2 window. Frames are rendered into a drawable texture like any other
// target and copied, flipped to GL's bottom-up window rows, into the window's back buffer on present.

#include <SDL.h>

#include <algorithm>

#include "platform/gpu/GpuContext.h"
#include "platform/gpuwindow/GpuWindow.h"

namespace platform::gpu {

namespace {

class SdlContext final : public detail::GlContext {
 public:
  SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlContext() override {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
  }
  bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  void releaseCurrent() override { SDL_GL_MakeCurrent(window_, nullptr); }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

}  // namespace

// The window's one drawable; presenting copies its texture into the window.
class WindowDrawable final : public Drawable {
 public:
  WindowDrawable(std::shared_ptr<Texture> texture, WindowSurface* surface)
      : Drawable(std::move(texture)), surface_(surface) {}

 private:
  void present() override { surface_->presentNow(*texture()); }
  WindowSurface* surface_;
};

void prepareWindowAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  // The window shows a finished frame only; depth lives in the renderer's own targets.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
}

std::optional<WindowDevice> createWindowDevice(SDL_Window* window) {
  if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
    return std::nullopt;
  }
  prepareWindowAttributes();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) {
    return std::nullopt;
  }
  auto backend = std::make_unique<SdlContext>(window, context);
  if (!backend->makeCurrent()) {
    return std::nullopt;
  }
  auto device = detail::makeDevice(std::move(backend));
  if (!device) {
    return std::nullopt;
  }
  SDL_GL_SetSwapInterval(1);
  WindowDevice result;
  result.device = device;
  result.surface = std::shared_ptr<WindowSurface>(new WindowSurface(device, window));
  return result;
}

WindowSurface::WindowSurface(std::shared_ptr<Device> device, SDL_Window* window)
    : device_(std::move(device)), window_(window) {}

WindowSurface::~WindowSurface() = default;

std::uint32_t WindowSurface::drawableWidth() const {
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  return static_cast<std::uint32_t>(std::max(width, 0));
}

std::uint32_t WindowSurface::drawableHeight() const {
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  return static_cast<std::uint32_t>(std::max(height, 0));
}

std::shared_ptr<Drawable> WindowSurface::nextDrawable() {
  auto device = device_.lock();
  const std::uint32_t width = drawableWidth();
  const std::uint32_t height = drawableHeight();
  if (!device || width == 0 || height == 0) {
    return nullptr;
  }
  // One drawable texture serves every frame: GL orders a frame's present before the next frame's
  // writes, so no frame can overwrite an image that is still being shown.
  if (!current_ || current_->texture()->width() != width || current_->texture()->height() != height) {
    TextureDescriptor desc;
    desc.format = PixelFormat::bgra8Unorm;
    desc.width = width;
    desc.height = height;
    desc.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
    auto texture = device->makeTexture(desc);
    if (!texture) {
      return nullptr;
    }
    current_ = std::make_shared<WindowDrawable>(std::move(texture), this);
  }
  return current_;
}

void WindowSurface::setVsync(bool enabled) {
  if (auto device = device_.lock()) {
    detail::makeCurrent(*device);
    SDL_GL_SetSwapInterval(enabled ? 1 : 0);
  }
}

void WindowSurface::presentNow(const Texture& texture) {
  auto device = device_.lock();
  if (!device) {
    return;
  }
  detail::makeCurrent(*device);
  int windowWidth = 0;
  int windowHeight = 0;
  SDL_GL_GetDrawableSize(window_, &windowWidth, &windowHeight);
  if (!detail::blitToDefaultFramebuffer(*device, texture,
                                        static_cast<std::uint32_t>(std::max(windowWidth, 0)),
                                        static_cast<std::uint32_t>(std::max(windowHeight, 0)))) {
    return;
  }
  SDL_GL_SwapWindow(window_);
}

}  // namespace platform::gpu
