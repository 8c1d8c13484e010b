#pragma once

// The application's one window and its frame loop: a resizable SDL2 window with an OpenGL 4.5
// context, vsync and up to 120 frames a second. Each frame it polls the window's events and hands
// them to the shell's view tree (keys, wheel, drags, HUD buttons, the sheet), lets the renderer draw
// the tabletop (its frame callback posts the host's step to the main queue), paints the HUD view
// tree with Cairo when what it shows has changed, composites it over the 3D frame, presents, and
// then drains the main queue and runs SharePlay. F11 and Alt+Enter toggle fullscreen. Losing focus
// posts didResignActive and quitting posts willTerminate to the app lifecycle.
//
// Test hooks, from the environment: GLOAMHOLD_SCRIPT names a script of input steps
// (VistrelScriptedInput.h); GLOAMHOLD_SCREENSHOT names a PNG the last composited frame is written
// to when the program ends. A screenshot that cannot be written is said on stderr and makes the
// exit status non-zero.
//
// Threads: the thread that opens the window runs everything (the main thread).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/canvas/Geometry.h"
#include "platform/foundation/Process.h"
#include "platform/gpuwindow/GpuWindow.h"

struct SDL_Window;
class VistrelUniversalAppShellView;

struct VistrelWindowOptions {
  std::string title = "Gloamhold";
  // Initial size of the window in points.
  int width = 1280;
  int height = 720;
  double maxFramesPerSecond = 120;
  bool vsync = true;
  std::optional<std::filesystem::path> screenshotAtExit;
  std::optional<std::filesystem::path> scriptPath;

  // The defaults, with the test hooks of the environment.
  static VistrelWindowOptions fromEnvironment(const platform::Environment& environment);
};

class VistrelWindowLoop {
 public:
  // Opens the window and its GPU device; none, with a message on stderr, when there is no display
  // or no OpenGL 4.5 context.
  static std::unique_ptr<VistrelWindowLoop> open(const VistrelWindowOptions& options);
  ~VistrelWindowLoop();
  VistrelWindowLoop(const VistrelWindowLoop&) = delete;
  VistrelWindowLoop& operator=(const VistrelWindowLoop&) = delete;

  // The window's GPU device: the one the session host's vault and renderer use.
  const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }

  // Exit statuses of run() besides 0.
  static constexpr int kExitScriptFailed = 3;
  static constexpr int kExitOutputNotWritten = 4;

  // Runs the window until it is closed (or a script quits); the process's exit status: 0;
  // kExitScriptFailed when a script could not be read or one of its waits timed out;
  // kExitOutputNotWritten when a screenshot could not be written (said on stderr).
  int run(VistrelUniversalAppShellView& shell);

 private:
  class Run;

  VistrelWindowLoop(const VistrelWindowOptions& options, SDL_Window* window,
                    platform::gpu::WindowDevice device);
  platform::canvas::Size windowSize() const;
  void toggleFullscreen();

  VistrelWindowOptions options_;
  SDL_Window* window_;
  std::shared_ptr<platform::gpu::Device> device_;
  std::shared_ptr<platform::gpu::WindowSurface> surface_;
  bool fullscreen_ = false;
};
