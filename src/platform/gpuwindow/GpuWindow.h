#pragma once

// The GPU seam's window surface: a device bound to an SDL2 window and the drawables it presents.
// Only the application shell links this target; everything else renders headless.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gpu/Gpu.h"

struct SDL_Window;

namespace platform::gpu {

struct WindowDevice;

class WindowSurface {
 public:
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // Size of the window's drawable area in pixels.
  std::uint32_t drawableWidth() const;
  std::uint32_t drawableHeight() const;
  // The drawable for the next frame, sized to the window; none while the window has no area.
  std::shared_ptr<Drawable> nextDrawable();
  // Waits for the display's refresh on present (on by default).
  void setVsync(bool enabled);

 private:
  friend class WindowDrawable;
  friend std::optional<WindowDevice> createWindowDevice(SDL_Window* window);
  WindowSurface(std::shared_ptr<Device> device, SDL_Window* window);
  void presentNow(const Texture& texture);

  std::weak_ptr<Device> device_;
  SDL_Window* window_;
  std::shared_ptr<Drawable> current_;
};

struct WindowDevice {
  std::shared_ptr<Device> device;
  std::shared_ptr<WindowSurface> surface;
};

// Sets the SDL2 GL attributes a window device needs; call before SDL_CreateWindow.
void prepareWindowAttributes();

// A device bound to an SDL2 window made with SDL_WINDOW_OPENGL. Nothing when no OpenGL 4.5 core
// context can be made for it.
std::optional<WindowDevice> createWindowDevice(SDL_Window* window);

}  // namespace platform::gpu
